/*
 * Reads the port stored in the settings database, opened read-only. A missing file gives COM3. A
 * non-regular file, an SQLite failure or a stored value below 1 gives false with the reason.
 * SettingsQuery releases the handles on every return.
 */
#include <TrelvoCli/StoredPort.h>
#include <kesto/KStringUtil.h>
#include <kesto/KSystemUtil.h>
#include <sqlite3.h>
#include <sys/stat.h>

namespace trelvocli {

namespace {

// Closes the connection and finalizes the statement whatever way read() leaves.
struct SettingsQuery
{
    sqlite3* database = nullptr;
    sqlite3_stmt* statement = nullptr;
    ~SettingsQuery()
    {
        // The finalize comes before the close, because the connection must not be closed while the
        // statement is still open; both calls accept null handles.
        sqlite3_finalize(statement);
        sqlite3_close(database);
    }
};

} // namespace

std::string StoredPort::settingsFilePath()
{
    return kesto::KSystemUtil::machineDataDirectory() + "/settings.ovix";
}

bool StoredPort::read(std::string& portName, std::string& error)
{
    const std::string path = settingsFilePath();
    // The default is set first, so the return for a missing file and the return for a missing row
    // both leave COM3 in portName.
    portName = "COM" + kesto::KStringUtil::toString(defaultNumber);
    struct stat status = {};
    if (::stat(path.c_str(), &status) != 0)
        return true;
    // A FIFO or device there would block the read for ever.
    if (!S_ISREG(status.st_mode)) {
        error = "the settings file " + path + " is not a regular file";
        return false;
    }

    SettingsQuery query;
    // Each step runs only if the one before it succeeded. sqlite3_busy_timeout waits up to two
    // seconds while another program holds the database locked. The parameter is bound as a static
    // string, since the literal outlives the statement.
    if (sqlite3_open_v2(path.c_str(), &query.database, SQLITE_OPEN_READONLY, nullptr) !=
            SQLITE_OK ||
        sqlite3_busy_timeout(query.database, 2000) != SQLITE_OK ||
        sqlite3_prepare_v2(query.database, "SELECT value FROM basics WHERE parameter = ?1", -1,
                           &query.statement, nullptr) != SQLITE_OK ||
        sqlite3_bind_text(query.statement, 1, "comPort", -1, SQLITE_STATIC) != SQLITE_OK) {
        // sqlite3_open_v2 leaves the handle null only when it cannot allocate one, so there is no
        // connection to ask for a message in that case.
        error = "cannot read the port setting from " + path + ": " +
                (query.database ? sqlite3_errmsg(query.database) : "out of memory");
        return false;
    }
    const int step = sqlite3_step(query.statement);
    // SQLITE_DONE with no row means the setting was never stored; portName keeps COM3.
    if (step == SQLITE_DONE)
        return true;
    if (step != SQLITE_ROW) {
        error = "cannot read the port setting from " + path + ": " + sqlite3_errmsg(query.database);
        return false;
    }
    const unsigned char* value = sqlite3_column_text(query.statement, 0);
    const std::string text = value ? reinterpret_cast<const char*>(value) : "";
    const int number = kesto::KStringUtil::toInt(text);
    // Zero, negative numbers and text that does not read as a positive number are refused, rather
    // than turned into a port name.
    if (number < 1) {
        error = "the stored port '" + text + "' in " + path + " is not a port number";
        return false;
    }
    portName = "COM" + kesto::KStringUtil::toString(number);
    return true;
}

} // namespace trelvocli
