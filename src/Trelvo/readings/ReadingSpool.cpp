/*
 * Keeps readings in a local SQLite file until the writer ships them. placeFor() picks the file's
 * folder and name from target, station and ports. open() locks the file exclusively, checks it and
 * makes its tables, and takeOverLeftovers() merges other spools of the same target and station
 * into it. Then add() appends rows, oldest() hands out the lowest ids and moves rows it cannot
 * decode to the quarantine table, and remove() deletes every row up to a shipped id. The public
 * methods that use database_ take mutex_, because the line's thread adds while the writer reads
 * and removes.
 */
#include <Trelvo/readings/ReadingSpool.h>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <kesto/KSystemUtil.h>
#include <map>
#include <sqlite3.h>
#include <sstream>

namespace trelvo {

namespace {

using Row = std::map<std::string, std::string>;

// A lock held by another logger is told at once, not waited for.
constexpr int busyTimeoutMs = 100;
// Longest piece of a station or port name in the file name.
constexpr std::size_t namePieceLength = 40;
// Ports of an older spool whose orders are tried to find its name (which held no owner).
constexpr std::size_t mostPortsMatched = 5;
// The start of the fields of a row that keeps a link change, which has no registers.
constexpr const char* linkOnly = "-";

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

std::string joinedPorts(const std::vector<std::string>& ports)
{
    std::string names;
    // Ports are joined with '+' in the given order: {COM1, COM2} gives "COM1+COM2", and the other
    // order gives another name.
    for (const std::string& port : ports)
        names += (names.empty() ? "" : "+") + port;
    return names;
}

// The spool's name for its target, station and ports: the hash ends it.
std::string fileName(const std::string& target, const std::string& station,
                     const std::vector<std::string>& ports)
{
    const std::string portNames = joinedPorts(ports);
    // The readable pieces can coincide once cut or replaced. The hash over the full target,
    // station and ports tells such names apart and keeps the target's text out of the name.
    return "spool-" + fileNamePiece(station) + "-" + fileNamePiece(portNames) + "-" +
           hashText(target + '\n' + station + '\n' + portNames) + ".sqlite";
}

// Who a spool belongs to, as its about table keeps it.
std::string ownerOf(const std::string& target, const std::string& station)
{
    // Leaves the ports out, so a spool of this target and station counts as this logger's,
    // whatever ports it had.
    return hashText(target + '\n' + station);
}

std::string sharedFolder()
{
    return kesto::KSystemUtil::machineDataDirectory() + "/spool";
}

std::string ownFolder()
{
    return kesto::KSystemUtil::userStateDirectory() + "/spool";
}

// Registers and link state, in the order of UnitReading's fields; a link change has its link
// state alone.
std::string fieldsText(const UnitReading& reading)
{
    // A link change starts with linkOnly and holds the four link counts alone, for example "- 1 12
    // 0 0".
    std::string text = reading.hasRegisters ? "" : linkOnly;
    const auto add = [&text](long long value) {
        text += (text.empty() ? "" : " ") + std::to_string(value);
    };
    if (reading.hasRegisters)
        for (const auto* values : {&reading.configuration, &reading.sensors, &reading.averages})
            for (const int value : *values)
                add(value);
    for (const unsigned int count : {reading.link.online ? 1u : 0u, reading.link.answers,
                                     reading.link.retries, reading.link.timeOuts})
        add(count);
    return text;
}

// False for text that is not what fieldsText() writes.
bool readFields(std::string_view text, UnitReading& reading)
{
    std::istringstream values{std::string(text)};
    // A row that starts with linkOnly has no registers; ignore(1) skips that character before the
    // counts are read.
    reading.hasRegisters = text.rfind(linkOnly, 0) != 0;
    if (!reading.hasRegisters)
        values.ignore(1);
    // The number of registers comes from the sizes of UnitReading's fields. Too few numbers set
    // failbit, and too many leave text after the last count; either way the result is false.
    if (reading.hasRegisters)
        for (auto* fields : {&reading.configuration, &reading.sensors, &reading.averages})
            for (int& value : *fields)
                values >> value;
    unsigned int online = 0;
    values >> online >> reading.link.answers >> reading.link.retries >> reading.link.timeOuts;
    reading.link.online = online != 0;
    // Rejects a failed parse, text left after the last count, and an online value other than 0 or
    // 1.
    return !values.fail() && (values >> std::ws).eof() && online <= 1;
}

// Every order of the ports, for the names an older version gave a spool of them.
std::vector<std::string> namesOfAnyOrder(const std::string& target, const std::string& station,
                                         std::vector<std::string> ports)
{
    std::vector<std::string> names;
    // More than mostPortsMatched ports give no names, since 6 ports would have 720 orders. Sorting
    // first lets next_permutation visit each order once, so 3 ports give 6 names and no ports give
    // one.
    if (ports.size() > mostPortsMatched)
        return names;
    std::sort(ports.begin(), ports.end());
    do
        names.push_back(fileName(target, station, ports));
    while (std::next_permutation(ports.begin(), ports.end()));
    return names;
}

} // namespace

ReadingSpool::~ReadingSpool()
{
    database_.close();
}

ReadingSpool::Place ReadingSpool::placeFor(const std::string& target, const std::string& station,
                                           const std::vector<std::string>& ports)
{
    const std::string shared = sharedFolder();
    const std::string name = "/" + fileName(target, station, ports);
    // Falls back to the user's own folder when the shared folder cannot be made or written, and
    // returns the reason with the path.
    if (!kesto::KSystemUtil::makeDirectory(shared))
        return {ownFolder() + name, "the data folder's " + shared + " cannot be made"};
    if (!kesto::KSystemUtil::isWritableDirectory(shared))
        return {ownFolder() + name, "this user may not write in " + shared};
    return {shared + name, std::nullopt};
}

std::string ReadingSpool::failure(const std::string& doing) const
{
    const int code = database_.lastErrorCode();
    const bool damaged = code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
    return (damaged ? "the spool " + path_ + " is damaged (" : doing + " " + path_ + " (") +
           database_.lastErrorMessage() + ")";
}

bool ReadingSpool::open(const std::string& path, const std::string& target,
                        const std::string& station, std::string& error)
{
    std::lock_guard<std::mutex> lock(mutex_);
    path_ = path;
    if (!kesto::KSystemUtil::makeDirectory(std::filesystem::path(path).parent_path().string()) ||
        !database_.open(path.c_str(), true)) {
        error = "cannot open the spool " + path + ": " + database_.lastErrorMessage();
        return false;
    }
    database_.setBusyTimeout(busyTimeoutMs);
    const std::optional<std::string> verdict = check();
    // quick_check gives "ok" for a sound file; any other text is SQLite's finding, and the file is
    // left untouched.
    if (verdict == "ok" && makeTables(target, station))
        return true;
    // Busy is tested first: a file held by another process shows as SQLITE_BUSY, not as damage.
    if (database_.lastErrorCode() == SQLITE_BUSY)
        error = "another logger keeps readings for this database, station and port (its spool " +
                path + " is in use)";
    else if (verdict)
        error = "the spool " + path + " is damaged (" + *verdict + "); it is left as it is";
    else
        error = failure("cannot use the spool");
    database_.close();
    return false;
}

std::optional<std::string> ReadingSpool::check()
{
    // The exclusive lock is taken by the first write and kept: no other process can hold the
    // spool, and none needs the shared-memory index of WAL. Each commit reaches the disk
    // before the reading is shown.
    Row result;
    // quick_check(1) reports at most one problem, and the first column of its single row is the
    // verdict.
    const bool checked = database_.exec("PRAGMA locking_mode=EXCLUSIVE; PRAGMA journal_mode=WAL; "
                                        "PRAGMA synchronous=FULL") &&
                         database_.query("PRAGMA quick_check(1)") &&
                         database_.getNextResult(&result) && !result.empty();
    database_.clearResults();
    return checked ? std::optional(result.begin()->second) : std::nullopt;
}

bool ReadingSpool::makeTables(const std::string& target, const std::string& station)
{
    // The quarantine columns are untyped, so a spool row with malformed values can still be copied
    // there with its reason. The owner row is rewritten on each open, so leftoverAt() can
    // recognise the file later.
    return database_.exec("CREATE TABLE IF NOT EXISTS spool (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                          "time INTEGER NOT NULL, station TEXT NOT NULL, port TEXT NOT NULL, "
                          "unit INTEGER NOT NULL, fields TEXT NOT NULL); "
                          "CREATE TABLE IF NOT EXISTS quarantine (id INTEGER, time, station, port, "
                          "unit, fields, reason TEXT NOT NULL); "
                          "CREATE TABLE IF NOT EXISTS about (key TEXT PRIMARY KEY, value TEXT)") &&
           database_.execute("INSERT OR REPLACE INTO about (key, value) VALUES ('owner', ?1)",
                             {ownerOf(target, station)});
}

std::vector<ReadingSpool::Leftover> ReadingSpool::takeOverLeftovers(const std::string& target,
                                                                    const std::string& station)
{
    std::vector<Leftover> leftovers;
    const std::string prefix = "spool-" + fileNamePiece(station) + "-";
    for (const std::string& folder : {sharedFolder(), ownFolder()}) {
        std::error_code failed;
        // A folder that is missing or cannot be read sets failed and gives an empty loop instead
        // of throwing.
        for (const auto& entry : std::filesystem::directory_iterator(folder, failed)) {
            const std::string name = entry.path().filename().string();
            const std::string path = entry.path().string();
            // Skips this spool itself. equivalent() compares the actual files, so two spellings of
            // one path still match.
            if (name.rfind(prefix, 0) != 0 || entry.path().extension() != ".sqlite" ||
                std::filesystem::equivalent(path, path_, failed))
                continue;
            std::optional<Leftover> leftover = leftoverAt(path, target, station);
            if (!leftover)
                continue;
            // Readings are taken over only when the leftover's folder can be changed, so its file
            // can be deleted afterwards. Otherwise the leftover is still reported, with a refusal.
            if (kesto::KSystemUtil::isWritableDirectory(folder))
                takeOver(*leftover);
            else
                leftover->refusal = "this user may not change " + folder;
            leftovers.push_back(*leftover);
        }
    }
    return leftovers;
}

// Read first, apart: a spool that another logger holds, or of another target, is none of
// this one's business.
std::optional<ReadingSpool::Leftover> ReadingSpool::leftoverAt(const std::string& path,
                                                               const std::string& target,
                                                               const std::string& station)
{
    kesto::KSqLite other;
    if (!other.openReadOnly(path.c_str()))
        return std::nullopt;
    Row row;
    // An owner row equal to ownerOf(target, station) marks a spool made for this target and
    // station.
    const bool owned = other.query("SELECT value FROM about WHERE key = 'owner'") &&
                       other.getNextResult(&row) && row["value"] == ownerOf(target, station);
    other.clearResults();
    std::vector<std::string> ports;
    // Without that owner row, the file still belongs here when its name is one that fileName()
    // gives for this target and station and its distinct ports, in some order.
    if (!owned && other.query("SELECT DISTINCT port FROM spool"))
        while (other.getNextResult(&row))
            ports.push_back(row["port"]);
    other.clearResults();
    const std::vector<std::string> names = namesOfAnyOrder(target, station, ports);
    const std::string name = std::filesystem::path(path).filename().string();
    const bool olderOwned = std::find(names.begin(), names.end(), name) != names.end();
    const bool counted =
        other.query("SELECT count(*) AS n FROM spool") && other.getNextResult(&row);
    other.clearResults();
    other.close();
    // A file that is neither recognised nor countable is skipped without a report.
    if ((!owned && !olderOwned) || !counted)
        return std::nullopt;
    return Leftover{path, static_cast<std::size_t>(std::stoull(row["n"])), {}};
}

void ReadingSpool::takeOver(Leftover& leftover)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Attach and copy run as one immediate transaction. The copied rows get new ids after this
    // spool's own, in the other spool's id order.
    const bool moved =
        database_.execute("ATTACH DATABASE ?1 AS other", {leftover.path}) &&
        database_.exec("BEGIN IMMEDIATE; INSERT INTO spool (time, station, port, unit, "
                       "fields) SELECT time, station, port, unit, fields FROM "
                       "other.spool ORDER BY id; COMMIT");
    if (!moved) {
        leftover.refusal = failure("cannot take over the readings of");
        // Ends a transaction left open by a failed insert or commit; the other file is kept.
        database_.exec("ROLLBACK");
    }
    // Detached in both cases, so the name "other" is free for the next leftover.
    database_.exec("DETACH DATABASE other");
    std::error_code failed;
    if (moved)
        for (const char* suffix : {"", "-wal", "-shm"})
            std::filesystem::remove(leftover.path + suffix, failed);
}

bool ReadingSpool::add(const UnitReading& reading, std::string& error)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Each insert commits on its own, and with synchronous=FULL it reaches the disk before add()
    // returns.
    if (database_.execute("INSERT INTO spool (time, station, port, unit, fields) VALUES (?1, ?2, "
                          "?3, ?4, ?5)",
                          {std::to_string(reading.time.time_since_epoch().count()), reading.station,
                           reading.port, std::to_string(reading.unit), fieldsText(reading)}))
        return true;
    error = failure("cannot keep readings in the spool");
    return false;
}

std::optional<std::vector<ReadingSpool::Entry>> ReadingSpool::oldest(std::size_t count,
                                                                     std::string& error)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Loops because quarantining frees room under the LIMIT. readOldest runs again until a pass
    // finds only readable rows, so the batch is full whenever enough readable rows exist.
    while (true) {
        std::vector<Entry> entries;
        std::vector<long long> unreadable;
        if (!readOldest(count, entries, unreadable)) {
            error = failure("cannot read the spool");
            return std::nullopt;
        }
        if (unreadable.empty())
            return entries;
        // Each unreadable row moves in its own transaction, and the first failure ends the call.
        for (const long long id : unreadable)
            if (!quarantine(id, "a field is not what the logger writes")) {
                error = failure("cannot move an unreadable reading aside in the spool");
                return std::nullopt;
            }
    }
}

bool ReadingSpool::readEntry(Entry& entry)
{
    // Columns by position, as readOldest selects them: id, time, station, port, unit, fields.
    const auto id = database_.fieldInteger(0);
    const auto time = database_.fieldInteger(1);
    const auto unit = database_.fieldInteger(4);
    // The id is set before validation, so a row that fails can still be named for quarantine.
    entry.id = id.value_or(0);
    entry.reading.station = database_.fieldText(2);
    entry.reading.port = database_.fieldText(3);
    // A missing number or a unit outside 1 to 255 makes the row unreadable.
    if (!id || !time || !unit || *unit < 1 || *unit > 255 ||
        !readFields(database_.fieldText(5), entry.reading))
        return false;
    entry.reading.time = ReadingTime(std::chrono::microseconds(*time));
    entry.reading.unit = static_cast<unsigned int>(*unit);
    return true;
}

bool ReadingSpool::readOldest(std::size_t count, std::vector<Entry>& entries,
                              std::vector<long long>& unreadable)
{
    if (!database_.query("SELECT id, time, station, port, unit, fields FROM spool ORDER BY "
                         "id LIMIT ?1",
                         {std::to_string(count)}))
        return false;
    // Starts as Row only to enter the loop; afterwards fetch tells whether the rows ran out or a
    // read failed.
    auto fetch = kesto::KSqLite::RowFetch::Row;
    while ((fetch = database_.nextRow()) == kesto::KSqLite::RowFetch::Row) {
        Entry entry;
        if (readEntry(entry))
            entries.push_back(std::move(entry));
        else
            unreadable.push_back(entry.id);
    }
    // Kept on a failure, for its reason.
    if (fetch == kesto::KSqLite::RowFetch::Failed)
        return false;
    database_.clearResults();
    return true;
}

bool ReadingSpool::quarantine(long long id, const std::string& why)
{
    const std::string key = std::to_string(id);
    // Copy and delete share one immediate transaction, so a row ends up in exactly one of the two
    // tables.
    const bool moved =
        database_.exec("BEGIN IMMEDIATE") &&
        database_.execute("INSERT INTO quarantine (id, time, station, port, unit, fields, reason) "
                          "SELECT id, time, station, port, unit, fields, ?2 FROM spool WHERE "
                          "id = ?1",
                          {key, why}) &&
        database_.execute("DELETE FROM spool WHERE id = ?1", {key}) && database_.exec("COMMIT");
    if (!moved) {
        database_.exec("ROLLBACK");
        return false;
    }
    // Counted for takeQuarantined(), which the writer turns into a notice.
    ++quarantined_;
    return true;
}

bool ReadingSpool::remove(long long upToId, std::string& error)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Deletes by id bound, so rows added since the batch was read, which have higher ids, stay.
    if (database_.execute("DELETE FROM spool WHERE id <= ?1", {std::to_string(upToId)}))
        return true;
    error = failure("cannot remove shipped readings from the spool");
    return false;
}

std::optional<std::size_t> ReadingSpool::count()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!database_.query("SELECT count(*) FROM spool"))
        return std::nullopt;
    const bool counted = database_.nextRow() == kesto::KSqLite::RowFetch::Row;
    // Nullopt when the query ran but gave no row or no integer.
    const auto value = counted ? database_.fieldInteger(0) : std::nullopt;
    database_.clearResults();
    if (!value)
        return std::nullopt;
    return static_cast<std::size_t>(*value);
}

std::size_t ReadingSpool::takeQuarantined()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns the count since the last call and resets it to zero.
    return std::exchange(quarantined_, 0);
}

} // namespace trelvo
