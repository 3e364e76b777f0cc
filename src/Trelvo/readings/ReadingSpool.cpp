#include <Trelvo/readings/ReadingSpool.h>
#include <chrono>
#include <kesto/KStringUtil.h>
#include <kesto/KSystemUtil.h>
#include <map>
#include <sstream>
#include <unistd.h>

namespace trelvo {

namespace {

using Row = std::map<std::string, std::string>;

// A lock held by another logger is told at once, not waited for.
constexpr int busyTimeoutMs = 100;
// Longest piece of a station or port name in the file name.
constexpr std::size_t namePieceLength = 40;

std::string fileNamePiece(const std::string& name)
{
    std::string piece;
    for (const char c : name.substr(0, namePieceLength)) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == '-';
        piece += plain ? c : '_';
    }
    return piece;
}

// FNV-1a: a short, stable name for a target that may hold a password.
std::string hashText(const std::string& text)
{
    unsigned long long hash = 14695981039346656037ull;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    std::ostringstream hex;
    hex << std::hex << hash;
    return hex.str();
}

std::string spoolFolder()
{
    const std::string shared = kesto::KSystemUtil::machineDataDirectory() + "/spool";
    if (kesto::KSystemUtil::makeDirectory(shared) && ::access(shared.c_str(), W_OK) == 0)
        return shared;
    const std::string own = kesto::KSystemUtil::userStateDirectory() + "/spool";
    return kesto::KSystemUtil::makeDirectory(own) ? own : shared;
}

// Registers and link state, in the order of UnitReading's fields.
std::string fieldsText(const UnitReading& reading)
{
    std::string text;
    const auto add = [&text](long long value) {
        text += (text.empty() ? "" : " ") + std::to_string(value);
    };
    for (const auto* values : {&reading.configuration, &reading.sensors, &reading.averages})
        for (const int value : *values)
            add(value);
    for (const unsigned int count : {reading.link.online ? 1u : 0u, reading.link.answers,
                                     reading.link.retries, reading.link.timeOuts})
        add(count);
    return text;
}

void readFields(const std::string& text, UnitReading& reading)
{
    std::istringstream values(text);
    for (auto* fields : {&reading.configuration, &reading.sensors, &reading.averages})
        for (int& value : *fields)
            values >> value;
    unsigned int online = 0;
    values >> online >> reading.link.answers >> reading.link.retries >> reading.link.timeOuts;
    reading.link.online = online != 0;
}

} // namespace

ReadingSpool::~ReadingSpool()
{
    database_.close();
}

std::string ReadingSpool::pathFor(const std::string& target, const std::string& station,
                                  const std::vector<std::string>& ports)
{
    std::string portNames;
    for (const std::string& port : ports)
        portNames += (portNames.empty() ? "" : "+") + port;
    return spoolFolder() + "/spool-" + fileNamePiece(station) + "-" + fileNamePiece(portNames) +
           "-" + hashText(target + '\n' + station + '\n' + portNames) + ".sqlite";
}

bool ReadingSpool::open(const std::string& path, std::string& error)
{
    std::lock_guard<std::mutex> lock(mutex_);
    path_ = path;
    if (!database_.open(path.c_str(), true)) {
        error = "cannot open the spool " + path + ": " + database_.lastErrorMessage();
        return false;
    }
    database_.setBusyTimeout(busyTimeoutMs);
    // The exclusive lock is taken by the first write and kept: no other process can hold the
    // spool, and none needs the shared-memory index of WAL.
    const bool ready =
        database_.exec("PRAGMA locking_mode=EXCLUSIVE; PRAGMA journal_mode=WAL; "
                       "PRAGMA synchronous=NORMAL") &&
        database_.exec("CREATE TABLE IF NOT EXISTS spool (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                       "time INTEGER NOT NULL, station TEXT NOT NULL, port TEXT NOT NULL, "
                       "unit INTEGER NOT NULL, fields TEXT NOT NULL)");
    if (ready)
        return true;
    constexpr int busy = 5;
    error = database_.lastErrorCode() == busy
                ? "another logger keeps readings for this database, station and port (its "
                  "spool " +
                      path + " is in use)"
                : "cannot use the spool " + path + ": " + database_.lastErrorMessage();
    database_.close();
    return false;
}

bool ReadingSpool::add(const UnitReading& reading, std::string& error)
{
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(reading.time.time_since_epoch())
            .count();
    std::lock_guard<std::mutex> lock(mutex_);
    if (database_.execute("INSERT INTO spool (time, station, port, unit, fields) VALUES (?1, ?2, "
                          "?3, ?4, ?5)",
                          {std::to_string(micros), reading.station, reading.port,
                           std::to_string(reading.unit), fieldsText(reading)}))
        return true;
    error = "cannot keep readings in the spool " + path_ + ": " + database_.lastErrorMessage();
    return false;
}

std::vector<ReadingSpool::Entry> ReadingSpool::oldest(std::size_t count)
{
    std::vector<Entry> entries;
    std::lock_guard<std::mutex> lock(mutex_);
    Row row;
    if (database_.query("SELECT id, time, station, port, unit, fields FROM spool ORDER BY id "
                        "LIMIT ?1",
                        {std::to_string(count)})) {
        while (database_.getNextResult(&row)) {
            Entry entry;
            entry.id = std::stoll(row["id"]);
            entry.reading.time = std::chrono::system_clock::time_point(
                std::chrono::microseconds(std::stoll(row["time"])));
            entry.reading.station = row["station"];
            entry.reading.port = row["port"];
            entry.reading.unit = static_cast<unsigned int>(kesto::KStringUtil::toInt(row["unit"]));
            readFields(row["fields"], entry.reading);
            entries.push_back(std::move(entry));
        }
    }
    database_.clearResults();
    return entries;
}

bool ReadingSpool::remove(long long upToId)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return database_.execute("DELETE FROM spool WHERE id <= ?1", {std::to_string(upToId)});
}

std::size_t ReadingSpool::count()
{
    std::lock_guard<std::mutex> lock(mutex_);
    Row row;
    const bool counted =
        database_.query("SELECT count(*) AS n FROM spool") && database_.getNextResult(&row);
    database_.clearResults();
    return counted ? static_cast<std::size_t>(std::stoull(row["n"])) : 0;
}

} // namespace trelvo
