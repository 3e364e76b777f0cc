#include <KestoDb/KSqLite.h>
#include <Trelvo/readings/ReadingDatabase.h>
#include <Trelvo/readings/SqlTransaction.h>
#include <Trelvo/readings/TimeStamp.h>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <kesto/KPsql.h>
#include <kesto/KStringUtil.h>
#include <map>
#include <utility>

namespace trelvo {

namespace {

using Row = std::map<std::string, std::string>;

// Column names, in the order of UnitReading's arrays; they match the receiver table's keys.
const char* const configurationColumns[] = {"scale", "offset", "pulsewidth", "deadtime"};
const char* const sensorColumns[] = {"sensor0", "sensor1", "sensor2", "sensor3"};
const char* const averageColumns[] = {"sensor0avg", "sensor1avg", "sensor2avg", "sensor3avg"};

// Visits the twelve register columns with the reading's field for each (const or not).
template <typename Reading, typename Visit> void forEachRegister(Reading&& reading, Visit visit)
{
    for (std::size_t index = 0; index < 4; ++index) {
        visit(configurationColumns[index], reading.configuration[index]);
        visit(sensorColumns[index], reading.sensors[index]);
        visit(averageColumns[index], reading.averages[index]);
    }
}

Row rowOf(const UnitReading& reading)
{
    Row row = {{"time", TimeStamp::iso8601(reading.time)},
               {"station", reading.station},
               {"port", reading.port},
               {"unit", std::to_string(reading.unit)}};
    forEachRegister(reading,
                    [&row](const char* column, int value) { row[column] = std::to_string(value); });
    return row;
}

std::optional<UnitReading> readingOf(const Row& row)
{
    const auto value = [&row](const char* column) {
        const auto found = row.find(column);
        return found == row.end() ? std::string() : found->second;
    };
    const auto time = TimeStamp::parse(value("time"));
    if (!time)
        return std::nullopt;
    UnitReading reading;
    reading.time = *time;
    reading.station = value("station");
    reading.port = value("port");
    reading.unit = static_cast<unsigned int>(kesto::KStringUtil::toInt(value("unit")));
    forEachRegister(reading, [&value](const char* column, int& field) {
        field = kesto::KStringUtil::toInt(value(column));
    });
    return reading;
}

// libpq waits for an unreachable server as long as the operating system lets it, which would
// hold the line for minutes; unless the URI says otherwise, give up after a few seconds.
std::string withTimeouts(std::string uri)
{
    const std::pair<const char*, const char*> defaults[] = {{"connect_timeout", "3"},
                                                            {"tcp_user_timeout", "5000"}};
    for (const auto& [name, value] : defaults)
        if (uri.find(std::string(name) + "=") == std::string::npos)
            uri +=
                (uri.find('?') == std::string::npos ? "?" : "&") + std::string(name) + "=" + value;
    return uri;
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
    return target.rfind("postgresql://", 0) == 0 || target.rfind("postgres://", 0) == 0;
}

std::string ReadingDatabase::displayName(const std::string& target)
{
    if (!isServerTarget(target))
        return target;
    std::string shown = target;
    // postgresql://user:password@host/...: the user information ends at the first '@' before
    // the path, and its password starts after the first ':' in it.
    const std::size_t authority = shown.find("://") + 3;
    const std::size_t at = shown.find('@', authority);
    const std::size_t colon = shown.find(':', authority);
    if (at != std::string::npos && shown.find('/', authority) > at && colon < at)
        shown.replace(colon + 1, at - colon - 1, "***");
    // ...?password=...: a parameter of the query part.
    const std::size_t query = shown.find('?');
    if (query == std::string::npos)
        return shown;
    for (std::size_t name = shown.find("password=", query); name != std::string::npos;
         name = shown.find("password=", name + 1)) {
        if (shown[name - 1] != '?' && shown[name - 1] != '&')
            continue;
        const std::size_t value = name + std::strlen("password=");
        const std::size_t end = std::min(shown.find('&', value), shown.size());
        shown.replace(value, end - value, "***");
    }
    return shown;
}

bool ReadingDatabase::open(const std::string& target, bool create, std::string& error)
{
    close();
    if (isServerTarget(target)) {
        server_ = std::make_unique<kesto::KPsql>();
        if (!server_->connect(withTimeouts(target))) {
            error = "cannot connect to the PostgreSQL server: " + server_->connectError();
            server_.reset();
            return false;
        }
        // Notices (an index that already exists) are no business of the operator.
        server_->query("SET client_min_messages TO warning");
        connection_ = server_.get();
    } else {
        file_ = std::make_unique<kesto::KSqLite>();
        if (target.empty() || !file_->open(target.c_str(), create)) {
            error = create || target.empty() || std::filesystem::exists(target)
                        ? "cannot open the database file " + target
                        : "no database file " + target + " ('poll --db " + target + "' creates it)";
            file_.reset();
            return false;
        }
        // A reader (history) beside a running logger: neither waits long for the other.
        file_->exec("PRAGMA journal_mode=WAL; PRAGMA busy_timeout=200");
        connection_ = file_.get();
    }
    std::string name = table;
    if (connection_->getTableExists(name) || (create && createTable()))
        return true;
    error = create ? "cannot create the readings table" : "the database holds no readings";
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

bool ReadingDatabase::createTable()
{
    const std::string number = "INTEGER NOT NULL";
    const std::string text = "TEXT NOT NULL";
    // PostgreSQL keeps a real instant; SQLite keeps ISO 8601 text in UTC, which sorts in time.
    std::map<std::string, std::string> columns = {{"time", server_ ? "TIMESTAMPTZ NOT NULL" : text},
                                                  {"station", text},
                                                  {"port", text},
                                                  {"unit", number}};
    forEachRegister(UnitReading{}, [&](const char* column, int) { columns[column] = number; });
    std::string name = table;
    return connection_->createTable(name, &columns, true) &&
           run("CREATE INDEX IF NOT EXISTS " + quoted("readings_unit_time") + " ON " +
               quoted(table) + " (" + quoted("station") + ", " + quoted("port") + ", " +
               quoted("unit") + ", " + quoted("time") + ")");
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

bool ReadingDatabase::write(const std::deque<UnitReading>& readings, std::size_t count)
{
    if (connection_ == nullptr)
        return false;
    SqlTransaction transaction([this](const std::string& sql) { return run(sql); });
    if (!transaction.begun())
        return false;
    std::string name = table;
    for (std::size_t index = 0; index < count && index < readings.size(); ++index) {
        Row row = rowOf(readings[index]);
        if (!connection_->insert(name, &row))
            return false;
    }
    return transaction.commit();
}

std::string ReadingDatabase::placeholder(std::size_t number) const
{
    return (server_ ? "$" : "?") + std::to_string(number);
}

std::optional<std::vector<UnitReading>> ReadingDatabase::read(const ReadingFilter& filter,
                                                              std::string& error)
{
    std::vector<std::string> parameters;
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
        match("time", ">=", TimeStamp::iso8601(*filter.since));
    if (filter.until)
        match("time", "<", TimeStamp::iso8601(*filter.until));

    std::string columns =
        server_
            ? "to_char(" + quoted("time") +
                  " AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"') AS " + quoted("time")
            : quoted("time");
    for (const char* column : {"station", "port", "unit"})
        columns += ", " + quoted(column);
    forEachRegister(UnitReading{},
                    [&columns](const char* column, int) { columns += ", " + quoted(column); });
    const std::string sql = "SELECT " + columns + " FROM " + quoted(table) + where + " ORDER BY " +
                            quoted("time") + ", " + quoted("station") + ", " + quoted("port") +
                            ", " + quoted("unit");

    // Each row becomes a reading as it is fetched, so no second copy of the rows is held.
    std::vector<UnitReading> readings;
    Row row;
    const auto keep = [&readings, &row] {
        if (auto reading = readingOf(row))
            readings.push_back(std::move(*reading));
    };
    if (file_ && file_->query(sql, parameters)) {
        while (file_->getNextResult(&row))
            keep();
        file_->clearResults();
    } else if (server_ && server_->queryWithParameters(sql, parameters)) {
        for (long index = 0; index < server_->rowCount(); ++index)
            if (server_->getRow(&row, index))
                keep();
        server_->clearResults();
    } else {
        error = "cannot read the readings table";
        return std::nullopt;
    }
    return readings;
}

} // namespace trelvo
