#include <KestoDb/KSqLite.h>
#include <Trelvo/readings/ReadingColumns.h>
#include <Trelvo/readings/ReadingDatabase.h>
#include <Trelvo/readings/SqlTransaction.h>
#include <Trelvo/readings/TimeStamp.h>
#include <algorithm>
#include <climits>
#include <filesystem>
#include <kesto/KPsql.h>
#include <kesto/KStringUtil.h>
#include <kesto/KSystemUtil.h>
#include <sqlite3.h>
#include <string_view>
#include <utility>

namespace trelvo {

namespace {

using Columns = ReadingColumns;

// How long a writer or reader waits out the others' locks on a shared file.
constexpr int busyTimeoutMs = 5000;
// How long the writer waits for any statement before it takes the server for down.
constexpr std::chrono::seconds statementDeadline(10);
// Rows of one SQLite INSERT: few enough to stay below its limit of bound parameters.
constexpr std::size_t rowsPerInsert = 500;

// A number column's value as KStringUtil::toInt reads its text. The plain digits that the
// table holds, perhaps after a minus, are read at once: too few to overflow an int.
int integerOf(std::string_view text)
{
    const std::size_t first = !text.empty() && text[0] == '-' ? 1 : 0;
    if (text.size() > first && text.size() - first <= 9) {
        int value = 0;
        std::size_t at = first;
        for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
            value = value * 10 + (text[at] - '0');
        if (at == text.size())
            return first == 1 ? -value : value;
    }
    return kesto::KStringUtil::toInt(std::string(text));
}

// The same for a value SQLite holds as an integer: one out of an int's range reads as 0.
int integerOf(long long value)
{
    return value < INT_MIN || value > INT_MAX ? 0 : static_cast<int>(value);
}

// Hands each row that next() brings (true while there is one) to visit as a reading, its
// fields read by index in the read's column order (time, station, port, unit, the registers,
// and when withLink the link state):
// text(column) as text, integer(column) as a number, isNull(column) for a register that the
// row of a link change leaves empty. One reading serves every row, so a row costs no
// allocation once its strings have grown; a row whose time is none is passed over.
template <typename Next, typename Text, typename Integer, typename IsNull>
void visitRows(const Next& next, const Text& text, const Integer& integer, const IsNull& isNull,
               bool withLink, const std::function<bool(const UnitReading&)>& visit)
{
    UnitReading reading;
    std::string time;
    while (next()) {
        time.assign(text(0));
        const auto parsed = TimeStamp::parse(time);
        if (!parsed)
            continue;
        reading.time = *parsed;
        reading.station.assign(text(1));
        reading.port.assign(text(2));
        reading.unit = static_cast<unsigned int>(integer(3));
        reading.hasRegisters = !isNull(4);
        int column = 4;
        Columns::forEachRegister(
            reading, [&integer, &column](const char*, int& value) { value = integer(column++); });
        if (withLink) {
            reading.link.online = integer(column++) != 0;
            for (unsigned int* count :
                 {&reading.link.answers, &reading.link.retries, &reading.link.timeOuts})
                *count = static_cast<unsigned int>(integer(column++));
        }
        if (!visit(reading))
            return;
    }
}

// SQLite's result codes of failures that pass: a lock held by another connection, an
// interrupted or failed read or write of the file system.
bool isPassingFileFailure(int code)
{
    for (const int passing :
         {SQLITE_BUSY, SQLITE_LOCKED, SQLITE_INTERRUPT, SQLITE_IOERR, SQLITE_PROTOCOL})
        if (code == passing)
            return true;
    return false;
}

// SQLSTATE classes and codes of server failures that pass: a broken connection, a server
// shutting down or starting, a statement cancelled by its time-out, a deadlock or
// serialization failure, too many connections, a lock not available, and what another logger
// making the table or its key at the same moment raises: a unique violation in the catalog (the
// writes pass over kept readings, so only the catalog raises one), or the table, its row type
// or its index already there.
bool isPassingServerFailure(const std::string& state)
{
    for (const char* prefix : {"08", "57", "40", "53300", "55P03", "23505", "42P07", "42710"})
        if (state.rfind(prefix, 0) == 0)
            return true;
    return false;
}

// libpq waits for an unreachable server as long as the operating system lets it, which would
// hold the line for minutes; unless the target says otherwise, give up after a few seconds,
// and have the system notice within 10 s a server that stopped answering mid-statement.
std::string withTimeouts(const std::string& target)
{
    return kesto::KPsql::withDefaults(target, {{"connect_timeout", "3"},
                                               {"tcp_user_timeout", "5000"},
                                               {"keepalives", "1"},
                                               {"keepalives_idle", "4"},
                                               {"keepalives_interval", "2"},
                                               {"keepalives_count", "3"}});
}

} // namespace

ReadingDatabase::ReadingDatabase() = default;

ReadingDatabase::~ReadingDatabase()
{
    close();
}

bool ReadingDatabase::isServerTarget(const std::string& target)
{
    return kesto::KPsql::namesServer(target);
}

std::string ReadingDatabase::displayName(const std::string& target)
{
    return isServerTarget(target) ? kesto::KPsql::maskedConnectionString(target) : target;
}

bool ReadingDatabase::open(const std::string& target, bool create, std::string& error)
{
    close();
    target_ = target;
    failure_ = {};
    const bool opened = isServerTarget(target) ? openServer(target) : openFile(target, create);
    if (opened && (create ? prepareTable() : checkReadable()))
        return true;
    error = failure_.reason;
    close();
    return false;
}

bool ReadingDatabase::openServer(const std::string& target)
{
    server_ = std::make_unique<kesto::KPsql>();
    if (!server_->connect(withTimeouts(target))) {
        failure_ = {server_->connectFailureIsPermanent(),
                    "cannot connect to the PostgreSQL server: " + server_->connectError()};
        server_.reset();
        return false;
    }
    connection_ = server_.get();
    // What the server says besides results (it shuts down, a backend was terminated) is the
    // logger's to word, never printed raw.
    server_->setNoticeHandler([this](const std::string& severity, const std::string& message) {
        if (notices_)
            notices_("the database server says (" + severity + "): " + message);
    });
    // A server that stops answering is seen as down within the deadline, not waited for.
    server_->setStatementDeadline(statementDeadline);
    // Notices (an index that already exists) are no business of the operator; no statement
    // may hold the writer for long. The statements here walk the key's index briefly, and
    // compiling them to machine code would take longer than running them (a viewer's slices:
    // 0.8 s compiling for 0.07 s running); a server older than 11 has no jit to turn off.
    if (run("SET client_min_messages TO warning; SET statement_timeout TO '10s'; "
            "SELECT set_config(name, 'off', false) FROM pg_settings WHERE name = 'jit'"))
        return true;
    noteFailure("cannot set up the connection");
    return false;
}

bool ReadingDatabase::openFile(const std::string& target, bool create)
{
    file_ = std::make_unique<kesto::KSqLite>();
    const bool opened = !target.empty() && (create ? file_->open(target.c_str(), true)
                                                   : file_->openReadOnly(target.c_str()));
    if (!opened) {
        const bool missing = !create && !target.empty() && !std::filesystem::exists(target);
        failure_ = {!isPassingFileFailure(file_->lastErrorCode()),
                    missing
                        ? "no database file " + target + " ('poll --db " + target + "' creates it)"
                        : "cannot open the database file " + target +
                              (target.empty() ? "" : ": " + file_->lastErrorMessage())};
        return false;
    }
    connection_ = file_.get();
    // Several loggers and readers may share the file: each waits out the others' locks for
    // seconds rather than failing at once.
    file_->setBusyTimeout(busyTimeoutMs);
    fileIdentity_ = kesto::KSystemUtil::fileIdentity(target);
    // A reader changes nothing; a logger switches to WAL, which needs the lock too.
    if (!create || run("PRAGMA journal_mode=WAL"))
        return true;
    noteFailure("cannot use the database file " + target);
    return false;
}

void ReadingDatabase::close()
{
    if (file_)
        file_->close();
    if (server_)
        server_->close();
    file_.reset();
    server_.reset();
    connection_ = nullptr;
}

bool ReadingDatabase::fileReplaced() const
{
    return file_ && fileIdentity_ != kesto::KSystemUtil::fileIdentity(target_);
}

bool ReadingDatabase::run(const std::string& sql)
{
    if (file_)
        return file_->exec(sql);
    const bool ran = server_ && server_->query(sql);
    if (server_)
        server_->clearResults();
    return ran;
}

bool ReadingDatabase::runWithParameters(const std::string& sql,
                                        const std::vector<std::string>& parameters)
{
    if (file_)
        return file_->execute(sql, parameters);
    const bool ran = server_ && server_->queryWithParameters(sql, parameters);
    if (server_)
        server_->clearResults();
    return ran;
}

void ReadingDatabase::noteFailure(const std::string& doing)
{
    if (file_) {
        failure_ = {!isPassingFileFailure(file_->lastErrorCode()),
                    doing + ": " + file_->lastErrorMessage()};
        return;
    }
    const bool lost = !server_ || server_->connectionLost();
    const std::string state = server_ ? server_->lastErrorState() : std::string();
    const std::string message = server_ ? server_->lastErrorMessage() : std::string();
    failure_ = {!lost && !state.empty() && !isPassingServerFailure(state),
                doing + ": " + (message.empty() ? "the connection to the server broke" : message)};
}

std::string ReadingDatabase::placeholder(std::size_t number) const
{
    // SQLite looks a numbered placeholder up among all of the statement's, which costs a
    // statement of thousands more than its writing; its plain ones are counted as they come.
    return server_ ? "$" + std::to_string(number) : "?";
}

std::string ReadingDatabase::insertRows(const std::vector<UnitReading>& readings, std::size_t first,
                                        std::size_t end, std::vector<std::string>& values) const
{
    std::string rows;
    const auto add = [&](std::string value) {
        values.push_back(std::move(value));
        rows += placeholder(values.size());
    };
    for (std::size_t index = first; index < end; ++index) {
        const UnitReading& reading = readings[index];
        rows += rows.empty() ? "(" : ", (";
        add(TimeStamp::iso8601Microseconds(reading.time));
        for (const std::string* text : {&reading.station, &reading.port}) {
            rows += ", ";
            add(*text);
        }
        rows += ", ";
        add(std::to_string(reading.unit));
        Columns::forEachRegister(reading, [&](const char*, int value) {
            rows += ", ";
            if (reading.hasRegisters)
                add(std::to_string(value));
            else
                rows += "NULL";
        });
        for (const unsigned int count : {reading.link.online ? 1u : 0u, reading.link.answers,
                                         reading.link.retries, reading.link.timeOuts}) {
            rows += ", ";
            add(std::to_string(count));
        }
        rows += ")";
    }
    return rows;
}

std::vector<std::string> ReadingDatabase::arrays(const std::vector<UnitReading>& readings)
{
    std::vector<std::string> arrays(Columns::written().size(), "{");
    const auto add = [&arrays](std::size_t column, const std::string& element) {
        arrays[column] += (arrays[column].size() > 1 ? "," : "") + element;
    };
    // Text elements in double quotes, their quotes and backslashes escaped.
    const auto text = [](const std::string& value) {
        std::string quoted = "\"";
        for (const char c : value) {
            if (c == '"' || c == '\\')
                quoted += '\\';
            quoted += c;
        }
        return quoted + "\"";
    };
    for (const UnitReading& reading : readings) {
        std::size_t column = 0;
        add(column++, text(TimeStamp::iso8601Microseconds(reading.time)));
        add(column++, text(reading.station));
        add(column++, text(reading.port));
        add(column++, std::to_string(reading.unit));
        Columns::forEachRegister(reading, [&](const char*, int value) {
            add(column++, reading.hasRegisters ? std::to_string(value) : "NULL");
        });
        for (const unsigned int count : {reading.link.online ? 1u : 0u, reading.link.answers,
                                         reading.link.retries, reading.link.timeOuts})
            add(column++, std::to_string(count));
    }
    for (std::string& array : arrays)
        array += '}';
    return arrays;
}

bool ReadingDatabase::write(const std::vector<UnitReading>& readings)
{
    if (connection_ == nullptr) {
        failure_ = {false, "the database is not open"};
        return false;
    }
    if (fileReplaced()) {
        const std::string target = target_;
        std::string error;
        if (!open(target, true, error))
            return false;
        remade_ = true;
    }
    SqlTransaction transaction([this](const std::string& sql) { return run(sql); },
                               file_ ? "BEGIN IMMEDIATE" : "BEGIN");
    if (!transaction.begun()) {
        noteFailure("cannot start writing the readings");
        return false;
    }
    std::string insert = "INSERT INTO " + Columns::quoted(table) + " (";
    const std::vector<std::string> columns = Columns::written();
    for (std::size_t index = 0; index < columns.size(); ++index)
        insert += (index == 0 ? "" : ", ") + Columns::quoted(columns[index]);
    insert += ") ";
    if (server_) {
        // One statement a batch, its columns as arrays: the server parses it once however
        // many readings it carries.
        std::string rows = "SELECT * FROM unnest(";
        for (std::size_t index = 0; index < columns.size(); ++index)
            rows += (index == 0 ? "" : ", ") + placeholder(index + 1) +
                    (index == 0  ? "::timestamptz[]"
                     : index < 3 ? "::text[]"
                                 : "::integer[]");
        if (!runWithParameters(insert + rows + ") ON CONFLICT DO NOTHING", arrays(readings))) {
            noteFailure("cannot write the readings");
            return false;
        }
    }
    std::vector<std::string> values;
    for (std::size_t first = 0; file_ && first < readings.size(); first += rowsPerInsert) {
        values.clear();
        const std::string rows =
            insertRows(readings, first, std::min(readings.size(), first + rowsPerInsert), values);
        if (!runWithParameters(insert + "VALUES " + rows + " ON CONFLICT DO NOTHING", values)) {
            noteFailure("cannot write the readings");
            return false;
        }
    }
    if (!transaction.commit()) {
        noteFailure("cannot commit the readings");
        return false;
    }
    return true;
}

bool ReadingDatabase::forget(const std::string& station, const std::string& port,
                             ReadingTime before)
{
    if (connection_ == nullptr)
        return false;
    if (runWithParameters("DELETE FROM " + Columns::quoted(table) + " WHERE " +
                              Columns::quoted("station") + " = " + placeholder(1) + " AND " +
                              Columns::quoted("port") + " = " + placeholder(2) + " AND " +
                              Columns::quoted("time") + " < " + placeholder(3),
                          {station, port, TimeStamp::iso8601Microseconds(before)}))
        return true;
    noteFailure("cannot delete the old readings");
    return false;
}

std::string ReadingDatabase::readStatement(const ReadingFilter& filter,
                                           std::vector<std::string>& parameters) const
{
    std::string where;
    const auto match = [&](const char* column, const char* comparison, std::string value) {
        parameters.push_back(std::move(value));
        where += (where.empty() ? " WHERE " : " AND ") + Columns::quoted(column) + " " +
                 comparison + " " + placeholder(parameters.size());
    };
    if (filter.station)
        match("station", "=", *filter.station);
    if (filter.port)
        match("port", "=", *filter.port);
    if (filter.unit)
        match("unit", "=", std::to_string(*filter.unit));
    if (filter.since)
        match("time", ">=", TimeStamp::iso8601Microseconds(*filter.since));
    if (filter.until)
        match("time", "<", TimeStamp::iso8601Microseconds(*filter.until));

    // In the order visitRows() reads them.
    const std::string time = Columns::quoted("time");
    std::string columns = server_ ? "to_char(" + time +
                                        " AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.US\"Z\"') "
                                        "AS " +
                                        time
                                  : time;
    for (const char* column : {"station", "port", "unit"})
        columns += ", " + Columns::quoted(column);
    for (const std::string& column : Columns::registers())
        columns += ", " + Columns::quoted(column);
    if (linkColumns_)
        for (const char* column : Columns::link)
            columns += ", " + Columns::quoted(column);
    return "SELECT " + columns + " FROM " + Columns::quoted(table) + where + " ORDER BY " + time +
           ", " + Columns::quoted("station") + ", " + Columns::quoted("port") + ", " +
           Columns::quoted("unit");
}

bool ReadingDatabase::read(const ReadingFilter& filter,
                           const std::function<bool(const UnitReading&)>& visit, std::string& error)
{
    if (connection_ == nullptr) {
        error = "the database is not open";
        return false;
    }
    std::vector<std::string> parameters;
    const std::string sql = readStatement(filter, parameters);
    if (file_ ? readFile(sql, parameters, visit) : readServer(sql, parameters, visit))
        return true;
    // A server's read has noted its failure on the way.
    if (file_)
        noteFailure("cannot read the readings table");
    error = failure_.reason;
    return false;
}

bool ReadingDatabase::readFile(const std::string& sql, const std::vector<std::string>& parameters,
                               const std::function<bool(const UnitReading&)>& visit)
{
    kesto::KSqLite& file = *file_;
    if (!file.query(sql, parameters))
        return false;
    auto fetch = kesto::KSqLite::RowFetch::End;
    visitRows([&] { return (fetch = file.nextRow()) == kesto::KSqLite::RowFetch::Row; },
              [&file](int column) { return file.fieldText(column); },
              [&file](int column) {
                  const auto value = file.fieldInteger(column);
                  return value ? integerOf(*value) : integerOf(file.fieldText(column));
              },
              [&file](int column) {
                  return !file.fieldInteger(column) && file.fieldText(column).empty();
              },
              linkColumns_, visit);
    const bool failed = fetch == kesto::KSqLite::RowFetch::Failed;
    // The failed statement's reason outlives its clearing.
    if (!failed)
        file.clearResults();
    return !failed;
}

bool ReadingDatabase::readServer(const std::string& sql, const std::vector<std::string>& parameters,
                                 const std::function<bool(const UnitReading&)>& visit)
{
    // A read lasts as long as its reader takes (a pipe into less), far past the statement
    // time-out that guards the writer; it is lifted for this read's transaction alone, which
    // has nothing to keep and ends by its guard's rollback.
    SqlTransaction transaction([this](const std::string& statement) { return run(statement); },
                               "BEGIN READ ONLY");
    if (!transaction.begun() || !run("SET LOCAL statement_timeout TO 0")) {
        noteFailure("cannot read the readings table");
        return false;
    }
    // The rows come through COPY, one message a row, which takes no parameters: each "$N" of
    // the statement (the only '$' it holds) becomes its value as a literal quoted by the
    // connection for its server.
    std::string statement;
    for (std::size_t at = 0; at < sql.size(); ++at) {
        if (sql[at] != '$') {
            statement += sql[at];
            continue;
        }
        const std::size_t end = std::min(sql.find_first_not_of("0123456789", at + 1), sql.size());
        const auto literal =
            server_->literal(parameters.at(std::stoul(sql.substr(at + 1, end - at - 1)) - 1));
        if (!literal) {
            failure_ = {true, "cannot read the readings table: a filter value the server's "
                              "encoding cannot hold"};
            return false;
        }
        statement += *literal;
        at = end - 1;
    }
    if (!server_->copySelect(statement)) {
        noteFailure("cannot read the readings table");
        return false;
    }
    std::string_view line;
    auto fetch = kesto::KPsql::CopyFetch::Line;
    // Room for every column the table has; a row's missing fields read as NULL.
    std::vector<std::string_view> fields(Columns::written().size());
    std::vector<std::string> unescaped(fields.size());
    const auto text = [&](int column) {
        return kesto::KPsql::copyValue(fields[column], unescaped[column]);
    };
    visitRows(
        [&] {
            fetch = server_->nextCopyLine(&line);
            if (fetch == kesto::KPsql::CopyFetch::Line)
                kesto::KPsql::splitCopyRow(line, fields);
            return fetch == kesto::KPsql::CopyFetch::Line;
        },
        text, [&text](int column) { return integerOf(text(column)); },
        [&fields](int column) { return fields[column] == "\\N"; }, linkColumns_, visit);
    // A reader that stopped early leaves the rest of the COPY to be cancelled.
    server_->clearResults();
    if (fetch == kesto::KPsql::CopyFetch::Failed)
        noteFailure("cannot read the readings table");
    return fetch != kesto::KPsql::CopyFetch::Failed;
}

std::optional<std::vector<UnitReading>> ReadingDatabase::read(const ReadingFilter& filter,
                                                              std::string& error)
{
    std::vector<UnitReading> readings;
    if (!read(
            filter,
            [&readings](const UnitReading& reading) {
                readings.push_back(reading);
                return true;
            },
            error))
        return std::nullopt;
    return readings;
}

} // namespace trelvo
