#include <KestoDb/KSqLite.h>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <kesto/KSystemUtil.h>
#include <sqlite3.h>

namespace kesto {

namespace {

// SQLite's text, followed by the operating system's reason where one caused the failure
// ("unable to open database file: Permission denied").
std::string withSystemReason(const std::string& message, sqlite3* connection)
{
    const int systemError = sqlite3_system_errno(connection);
    return systemError == 0 ? message : message + ": " + std::strerror(systemError);
}

} // namespace

KSqLite::KSqLite()
    : connection_(nullptr), statement_(nullptr), open_(false), openErrorCode_(SQLITE_OK)
{}
KSqLite::KSqLite(const KSqLite& other) = default;
KSqLite& KSqLite::operator=(const KSqLite& other) = default;
KSqLite::~KSqLite() = default;

bool KSqLite::open(const char* path, bool create)
{
    // An existing file is always opened without the create flag first, so that a missing one
    // is made only on request.
    return openWith(
        path, {SQLITE_OPEN_READWRITE, create ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : 0});
}

bool KSqLite::openReadOnly(const char* path)
{
    if (path == nullptr)
        return false;
    // In a folder it may not write, SQLite could not make the lock files a read needs; such a
    // file is read as it stands (immutable), which also never changes it.
    const std::string folder = std::filesystem::path(path).parent_path().string();
    if (KSystemUtil::isWritableDirectory(folder))
        return openWith(path, {SQLITE_OPEN_READONLY, 0});
    std::string uri = "file:";
    for (const char c : std::string(path)) {
        const bool plain =
            std::isalnum(static_cast<unsigned char>(c)) || std::strchr("/._-~", c) != nullptr;
        if (plain) {
            uri += c;
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
            uri += escaped;
        }
    }
    uri += "?immutable=1";
    return openWith(uri.c_str(), {SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, 0});
}

bool KSqLite::openWith(const char* path, std::initializer_list<int> attempts)
{
    if (path == nullptr || open_) {
        return false;
    }
    bool earlierFailed = false;
    for (const int flags : attempts) {
        if (flags == 0) {
            break;
        }
        if (sqlite3_open_v2(path, &connection_, flags, nullptr) == SQLITE_OK) {
            // Only an attempt after a failed one can have made the file; its WAL and lock
            // files take their mode from it. A mode that cannot be changed leaves the file
            // as SQLite made it, which this process can still use.
            if (earlierFailed && (flags & SQLITE_OPEN_CREATE) != 0)
                static_cast<void>(KSystemUtil::shareWithFolderGroup(path));
            // A double-quoted name that matches no column must fail, not quietly become a
            // string that every row then reads.
            sqlite3_db_config(connection_, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
            sqlite3_db_config(connection_, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
            open_ = true;
            openErrorCode_ = SQLITE_OK;
            openErrorMessage_.clear();
            return true;
        }
        // SQLite hands out a handle even when opening fails; it must be closed all the same.
        openErrorCode_ = sqlite3_errcode(connection_) & 0xff;
        openErrorMessage_ = withSystemReason(sqlite3_errmsg(connection_), connection_);
        sqlite3_close(connection_);
        connection_ = nullptr;
        earlierFailed = true;
    }
    return false;
}

bool KSqLite::isOpen() const
{
    return open_;
}

void KSqLite::close()
{
    sqlite3_reset(statement_);
    finalizeStatement();
    sqlite3_close(connection_);
    connection_ = nullptr;
    open_ = false;
}

bool KSqLite::setBusyTimeout(int milliseconds)
{
    return connection_ != nullptr && sqlite3_busy_timeout(connection_, milliseconds) == SQLITE_OK;
}

int KSqLite::lastErrorCode() const
{
    return connection_ == nullptr ? openErrorCode_ : sqlite3_errcode(connection_) & 0xff;
}

std::string KSqLite::lastErrorMessage() const
{
    if (connection_ == nullptr) {
        return openErrorMessage_.empty() ? "the database is not open" : openErrorMessage_;
    }
    return withSystemReason(sqlite3_errmsg(connection_), connection_);
}

bool KSqLite::exec(const std::string& sql)
{
    return connection_ != nullptr &&
           sqlite3_exec(connection_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool KSqLite::query(const std::string& sql)
{
    return prepare(sql);
}

bool KSqLite::query(const std::string& sql, const std::vector<std::string>& parameters)
{
    if (!prepare(sql)) {
        return false;
    }
    for (std::size_t index = 0; index < parameters.size(); ++index) {
        const std::string& value = parameters[index];
        if (sqlite3_bind_text(statement_, static_cast<int>(index + 1), value.data(),
                              static_cast<int>(value.size()), SQLITE_TRANSIENT) != SQLITE_OK) {
            finalizeStatement();
            return false;
        }
    }
    return true;
}

bool KSqLite::execute(const std::string& sql, const std::vector<std::string>& parameters)
{
    if (!query(sql, parameters)) {
        return false;
    }
    int step = SQLITE_ROW;
    while (step == SQLITE_ROW) {
        step = sqlite3_step(statement_);
    }
    // Finalizing hands on the step's error code, so lastErrorCode() still tells why it failed.
    finalizeStatement();
    return step == SQLITE_DONE;
}

bool KSqLite::getNextResult(std::map<std::string, std::string>* row)
{
    if (row == nullptr || statement_ == nullptr || sqlite3_step(statement_) != SQLITE_ROW) {
        return false;
    }
    return getRow(row, statement_);
}

KSqLite::RowFetch KSqLite::nextRow()
{
    if (statement_ == nullptr) {
        return RowFetch::End;
    }
    switch (sqlite3_step(statement_)) {
    case SQLITE_ROW:
        return RowFetch::Row;
    case SQLITE_DONE:
        return RowFetch::End;
    default:
        return RowFetch::Failed;
    }
}

std::string_view KSqLite::fieldText(int column)
{
    if (column < 0 || column >= sqlite3_data_count(statement_)) {
        return {};
    }
    // The text first: converting a number to text changes what the byte count reports.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    if (text == nullptr) {
        return {};
    }
    return {text, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column))};
}

std::optional<long long> KSqLite::fieldInteger(int column)
{
    if (column < 0 || column >= sqlite3_data_count(statement_)) {
        return std::nullopt;
    }
    // One call under the connection's lock rather than two: the value is then read as the
    // statement's own, which holds while one thread at a time steps and reads it.
    sqlite3_value* value = sqlite3_column_value(statement_, column);
    if (sqlite3_value_type(value) != SQLITE_INTEGER) {
        return std::nullopt;
    }
    return sqlite3_value_int64(value);
}

void KSqLite::rewindResult()
{
    sqlite3_reset(statement_);
}

void KSqLite::clearResults()
{
    finalizeStatement();
}

int KSqLite::columnCount()
{
    return sqlite3_column_count(statement_);
}

bool KSqLite::fileExists(std::string& path)
{
    return KSystemUtil::fileExists(path);
}

bool KSqLite::deleteFile(const std::string& path)
{
    return std::remove(path.c_str()) == 0;
}

bool KSqLite::copyDatabase(std::string& path, void (*progress)(int remaining, int pageCount))
{
    if (connection_ == nullptr) {
        return false; // there is nothing to copy, and SQLite does not accept a null source
    }
    sqlite3* target = nullptr;
    int code = sqlite3_open(path.c_str(), &target);
    if (code == SQLITE_OK) {
        if (sqlite3_backup* backup = sqlite3_backup_init(target, "main", connection_, "main")) {
            int step = SQLITE_OK;
            do {
                step = sqlite3_backup_step(backup, 5);
                if (progress != nullptr) {
                    progress(sqlite3_backup_remaining(backup), sqlite3_backup_pagecount(backup));
                    if (step == SQLITE_OK || step == SQLITE_BUSY || step == SQLITE_LOCKED) {
                        sqlite3_sleep(250); // give other users of the source a turn
                    }
                }
            } while (step == SQLITE_OK || step == SQLITE_BUSY || step == SQLITE_LOCKED);
            sqlite3_backup_finish(backup);
        }
        code = sqlite3_errcode(target);
    }
    sqlite3_close(target);
    return code == SQLITE_OK;
}

bool KSqLite::getRow(std::map<std::string, std::string>* row, sqlite3_stmt* statement)
{
    row->clear();
    try {
        const int columns = sqlite3_column_count(statement);
        for (int column = 0; column < columns; ++column) {
            const char* name = sqlite3_column_name(statement, column);
            const auto* text =
                reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
            const int length = sqlite3_column_bytes(statement, column);
            // emplace keeps the first of two columns with the same name; NULL reads as "".
            row->emplace(name == nullptr ? std::string() : std::string(name),
                         text == nullptr ? std::string() : std::string(text, length));
        }
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

bool KSqLite::prepare(const std::string& sql)
{
    finalizeStatement();
    return connection_ != nullptr &&
           sqlite3_prepare_v2(connection_, sql.c_str(), -1, &statement_, nullptr) == SQLITE_OK;
}

bool KSqLite::prepareWithName(const char* sql, const std::string& name)
{
    return query(sql, {name});
}

void KSqLite::finalizeStatement()
{
    sqlite3_finalize(statement_);
    statement_ = nullptr;
}

} // namespace kesto
