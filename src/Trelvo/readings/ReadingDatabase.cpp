#include <KestoDb/KSqLite.h>
#include <Trelvo/readings/ReadingDatabase.h>
#include <Trelvo/readings/SqlTransaction.h>
#include <Trelvo/readings/TimeStamp.h>
#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <kesto/KPsql.h>
#include <kesto/KStringUtil.h>
#include <map>
#include <string_view>
#include <utility>

namespace trelvo {

namespace {

using Row = std::map<std::string, std::string>;

// Column names, in the order of UnitReading's arrays; they match the receiver table's keys.
const char* const configurationColumns[] = {"scale", "offset", "pulsewidth", "deadtime"};
const char* const sensorColumns[] = {"sensor0", "sensor1", "sensor2", "sensor3"};
const char* const averageColumns[] = {"sensor0avg", "sensor1avg", "sensor2avg", "sensor3avg"};
// Where and when a reading was taken: together the table's unique key.
const char* const keyColumns[] = {"station", "port", "unit", "time"};
// The unit's link state, added to tables of earlier versions with 0 for their rows.
const char* const linkColumns[] = {"online", "answers", "retries", "timeouts"};
const char* const keyIndex = "readings_key";
// The plain index of earlier versions, which the unique key replaces.
const char* const formerIndex = "readings_unit_time";
// How long a writer or reader waits out the others' locks on a shared file.
constexpr int busyTimeoutMs = 5000;
// Rows of one INSERT: few enough to stay below both databases' limit of bound parameters.
constexpr std::size_t rowsPerInsert = 500;

// Visits the twelve register columns with the reading's field for each (const or not).
template <typename Reading, typename Visit> void forEachRegister(Reading&& reading, Visit visit)
{
    for (std::size_t index = 0; index < 4; ++index) {
        visit(configurationColumns[index], reading.configuration[index]);
        visit(sensorColumns[index], reading.sensors[index]);
        visit(averageColumns[index], reading.averages[index]);
    }
}

// The columns a reading is written to, in the order of valuesOf().
std::vector<std::string> writtenColumns()
{
    std::vector<std::string> columns = {"time", "station", "port", "unit"};
    forEachRegister(UnitReading{},
                    [&columns](const char* column, int) { columns.push_back(column); });
    columns.insert(columns.end(), std::begin(linkColumns), std::end(linkColumns));
    return columns;
}

void appendValues(const UnitReading& reading, std::vector<std::string>& values)
{
    values.push_back(TimeStamp::iso8601Microseconds(reading.time));
    values.push_back(reading.station);
    values.push_back(reading.port);
    values.push_back(std::to_string(reading.unit));
    forEachRegister(reading,
                    [&values](const char*, int value) { values.push_back(std::to_string(value)); });
    for (const unsigned int count : {reading.link.online ? 1u : 0u, reading.link.answers,
                                     reading.link.retries, reading.link.timeOuts})
        values.push_back(std::to_string(count));
}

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
// fields read by index in the read's column order (time, station, port, unit, the registers):
// text(column) as text, integer(column) as a number. One reading serves every row, so a row
// costs no allocation once its strings have grown; a row whose time is none is passed over.
template <typename Next, typename Text, typename Integer>
void visitRows(const Next& next, const Text& text, const Integer& integer,
               const std::function<bool(const UnitReading&)>& visit)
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
        int column = 4;
        forEachRegister(
            reading, [&integer, &column](const char*, int& value) { value = integer(column++); });
        if (!visit(reading))
            return;
    }
}

// SQLite's result codes of failures that pass: a lock held by another connection, an
// interrupted or failed read or write of the file system.
bool isPassingFileFailure(int code)
{
    constexpr int busy = 5, locked = 6, interrupted = 9, ioError = 10, protocol = 15;
    return code == busy || code == locked || code == interrupted || code == ioError ||
           code == protocol;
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

std::string quoted(const char* name)
{
    return kesto::KSqlBase::quote(name, kesto::KSqlBase::Quoting::Identifier);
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
    if (isServerTarget(target)) {
        server_ = std::make_unique<kesto::KPsql>();
        if (!server_->connect(withTimeouts(target))) {
            failure_ = {false,
                        "cannot connect to the PostgreSQL server: " + server_->connectError()};
            error = failure_.reason;
            server_.reset();
            return false;
        }
        // Notices (an index that already exists) are no business of the operator; no
        // statement may hold the writer for long.
        server_->query("SET client_min_messages TO warning; SET statement_timeout TO '10s'");
        connection_ = server_.get();
    } else {
        file_ = std::make_unique<kesto::KSqLite>();
        if (target.empty() || !file_->open(target.c_str(), create)) {
            const bool missing = !create && !target.empty() && !std::filesystem::exists(target);
            failure_ = {true, missing
                                  ? "no database file " + target + " ('poll --db " + target +
                                        "' creates it)"
                                  : "cannot open the database file " + target +
                                        (target.empty() ? "" : ": " + file_->lastErrorMessage())};
            error = failure_.reason;
            file_.reset();
            return false;
        }
        // Several loggers and readers may share the file: each waits out the others' locks
        // for seconds rather than failing at once.
        // First the wait, since switching to WAL needs the lock too.
        file_->setBusyTimeout(busyTimeoutMs);
        file_->exec("PRAGMA journal_mode=WAL");
        connection_ = file_.get();
    }
    if (prepareTable(create))
        return true;
    error = failure_.reason;
    close();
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

bool ReadingDatabase::prepareTable(bool create)
{
    if (!create) {
        std::string name = table;
        if (connection_->getTableExists(name))
            return true;
        failure_ = {true, "the database holds no readings"};
        return false;
    }
    if (prepareTableOnce())
        return true;
    // Two loggers that create the table on a server at the same moment: one of them sees the
    // other's table appear under it, and the second try finds it made.
    return server_ && !failure_.permanent && prepareTableOnce();
}

bool ReadingDatabase::prepareTableOnce()
{
    SqlTransaction transaction([this](const std::string& sql) { return run(sql); },
                               file_ ? "BEGIN IMMEDIATE" : "BEGIN");
    if (!transaction.begun()) {
        noteFailure("cannot start a transaction");
        return false;
    }
    const std::string number = "INTEGER NOT NULL";
    std::string columns = quoted("time") + (server_ ? " TIMESTAMPTZ NOT NULL" : " TEXT NOT NULL");
    for (const char* column : {"station", "port"})
        columns += ", " + quoted(column) + " TEXT NOT NULL";
    columns += ", " + quoted("unit") + " " + number;
    forEachRegister(UnitReading{}, [&](const char* column, int) {
        columns += ", " + quoted(column) + " " + number;
    });
    for (const char* column : linkColumns)
        columns += ", " + quoted(column) + " " + number + " DEFAULT 0";
    if (!run("CREATE TABLE IF NOT EXISTS " + quoted(table) + " (" + columns + ")")) {
        noteFailure("cannot create the readings table");
        return false;
    }
    const std::vector<std::string> present = columnNames();
    const auto has = [&present](const std::string& column) {
        return std::find(present.begin(), present.end(), column) != present.end();
    };
    for (const std::string& column : writtenColumns()) {
        if (has(column))
            continue;
        const bool added = std::find(std::begin(linkColumns), std::end(linkColumns), column) !=
                               std::end(linkColumns) &&
                           run("ALTER TABLE " + quoted(table) + " ADD COLUMN " +
                               quoted(column.c_str()) + " " + number + " DEFAULT 0");
        if (!added) {
            failure_ = {true, "the readings table in " + displayName(target_) +
                                  " is of another kind: it has no column " + column};
            return false;
        }
    }
    if (!keyExists() && !addKey()) {
        noteFailure("cannot give the readings table its key");
        return false;
    }
    if (!transaction.commit()) {
        noteFailure("cannot create the readings table");
        return false;
    }
    return true;
}

std::vector<std::string> ReadingDatabase::columnNames()
{
    std::vector<std::string> names;
    Row row;
    if (file_) {
        if (file_->query("PRAGMA table_info(" + quoted(table) + ")"))
            while (file_->getNextResult(&row))
                names.push_back(row["name"]);
        file_->clearResults();
    } else if (server_->queryWithParameters(
                   "SELECT column_name FROM information_schema.columns WHERE table_schema = "
                   "current_schema() AND table_name = $1",
                   {table})) {
        for (long index = 0; index < server_->rowCount(); ++index)
            if (server_->getRow(&row, index))
                names.push_back(row["column_name"]);
        server_->clearResults();
    }
    return names;
}

bool ReadingDatabase::keyExists()
{
    Row row;
    bool found = false;
    if (file_) {
        found = file_->query("SELECT name FROM sqlite_master WHERE type = 'index' AND name = ?1",
                             {keyIndex}) &&
                file_->getNextResult(&row);
        file_->clearResults();
    } else {
        found = server_->queryWithParameters("SELECT indexname FROM pg_indexes WHERE schemaname = "
                                             "current_schema() AND indexname = $1",
                                             {keyIndex}) &&
                server_->rowCount() > 0;
        server_->clearResults();
    }
    return found;
}

// A table of an earlier version may hold one reading twice (a batch sent again after an
// unconfirmed commit); the copies go before the key can be made.
bool ReadingDatabase::addKey()
{
    std::string sameKey;
    std::string key;
    for (const char* column : keyColumns) {
        sameKey += std::string(sameKey.empty() ? "" : " AND ") + "copy." + quoted(column) +
                   " = kept." + quoted(column);
        key += (key.empty() ? "" : ", ") + quoted(column);
    }
    // Earlier versions kept SQLite times to the millisecond; to the microsecond they compare
    // and sort with the new ones, and a reading keeps one key.
    if (file_ &&
        !run("UPDATE " + quoted(table) + " SET " + quoted("time") + " = substr(" + quoted("time") +
             ", 1, 23) || '000Z' WHERE length(" + quoted("time") + ") = 24"))
        return false;
    const std::string removeCopies =
        file_ ? "DELETE FROM " + quoted(table) + " WHERE rowid NOT IN (SELECT min(rowid) FROM " +
                    quoted(table) + " GROUP BY " + key + ")"
              : "DELETE FROM " + quoted(table) + " copy USING " + quoted(table) +
                    " kept WHERE copy.ctid > kept.ctid AND " + sameKey;
    return run(removeCopies) &&
           run("CREATE UNIQUE INDEX IF NOT EXISTS " + quoted(keyIndex) + " ON " + quoted(table) +
               " (" + key + ")") &&
           run("DROP INDEX IF EXISTS " + quoted(formerIndex));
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
                doing + ": " +
                    (lost || message.empty() ? "the connection to the server broke" : message)};
}

bool ReadingDatabase::write(const std::vector<UnitReading>& readings)
{
    if (connection_ == nullptr) {
        failure_ = {false, "the database is not open"};
        return false;
    }
    SqlTransaction transaction([this](const std::string& sql) { return run(sql); },
                               file_ ? "BEGIN IMMEDIATE" : "BEGIN");
    if (!transaction.begun()) {
        noteFailure("cannot start writing the readings");
        return false;
    }
    const std::vector<std::string> columns = writtenColumns();
    std::string insert = "INSERT INTO " + quoted(table) + " (";
    for (std::size_t index = 0; index < columns.size(); ++index)
        insert += (index == 0 ? "" : ", ") + quoted(columns[index].c_str());
    insert += ") VALUES ";
    for (std::size_t first = 0; first < readings.size(); first += rowsPerInsert) {
        const std::size_t end = std::min(readings.size(), first + rowsPerInsert);
        std::vector<std::string> values;
        std::string rows;
        for (std::size_t index = first; index < end; ++index) {
            rows += rows.empty() ? "(" : ", (";
            for (std::size_t column = 0; column < columns.size(); ++column)
                rows += (column == 0 ? "" : ", ") + placeholder(values.size() + column + 1);
            rows += ")";
            appendValues(readings[index], values);
        }
        if (!runWithParameters(insert + rows + " ON CONFLICT DO NOTHING", values)) {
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
                             std::chrono::system_clock::time_point before)
{
    if (connection_ == nullptr)
        return false;
    return runWithParameters("DELETE FROM " + quoted(table) + " WHERE " + quoted("station") +
                                 " = " + placeholder(1) + " AND " + quoted("port") + " = " +
                                 placeholder(2) + " AND " + quoted("time") + " < " + placeholder(3),
                             {station, port, TimeStamp::iso8601Microseconds(before)});
}

std::string ReadingDatabase::placeholder(std::size_t number) const
{
    return (server_ ? "$" : "?") + std::to_string(number);
}

std::string ReadingDatabase::readStatement(const ReadingFilter& filter,
                                           std::vector<std::string>& parameters) const
{
    std::string where;
    const auto match = [&](const char* column, const char* comparison, std::string value) {
        parameters.push_back(std::move(value));
        where += (where.empty() ? " WHERE " : " AND ") + quoted(column) + " " + comparison + " " +
                 placeholder(parameters.size());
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
    std::string columns =
        server_
            ? "to_char(" + quoted("time") +
                  " AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"') AS " + quoted("time")
            : quoted("time");
    for (const char* column : {"station", "port", "unit"})
        columns += ", " + quoted(column);
    forEachRegister(UnitReading{},
                    [&columns](const char* column, int) { columns += ", " + quoted(column); });
    return "SELECT " + columns + " FROM " + quoted(table) + where + " ORDER BY " + quoted("time") +
           ", " + quoted("station") + ", " + quoted("port") + ", " + quoted("unit");
}

bool ReadingDatabase::read(const ReadingFilter& filter,
                           const std::function<bool(const UnitReading&)>& visit, std::string& error)
{
    std::vector<std::string> parameters;
    const std::string sql = readStatement(filter, parameters);
    if ((file_ && readFile(sql, parameters, visit)) ||
        (server_ && readServer(sql, parameters, visit)))
        return true;
    error = "cannot read the readings table";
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
              visit);
    file.clearResults();
    return fetch != kesto::KSqLite::RowFetch::Failed;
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
    std::vector<std::string_view> fields(writtenColumns().size());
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
        text, [&text](int column) { return integerOf(text(column)); }, visit);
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
