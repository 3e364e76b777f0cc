#include <KestoDb/KSqLite.h>
#include <Trelvo/receiver/SettingsSchema.h>
#include <TrelvoCli/commandline/StoredPort.h>
#include <TrelvoCli/terminal/TerminalText.h>
#include <kesto/KOwnedConnection.h>
#include <kesto/KPortName.h>
#include <kesto/KStringUtil.h>
#include <kesto/KSystemUtil.h>
#include <map>
#include <optional>
#include <sqlite3.h>
#include <sys/stat.h>

namespace trelvocli {

namespace {

// The window may hold the file's lock for a moment while it saves.
constexpr int busyTimeoutMs = 2000;

// The stored port number as text, nothing when none is stored.
bool readSetting(const std::string& path, std::optional<std::string>& text, std::string& error)
{
    kesto::KOwnedConnection<kesto::KSqLite> settings;
    kesto::KSqLite& database = *settings;
    const std::string sql = std::string("SELECT ") + SettingsSchema::valueColumn + " FROM " +
                            SettingsSchema::table + " WHERE " + SettingsSchema::parameterColumn +
                            " = ?1";
    std::map<std::string, std::string> row;
    const bool read = database.openReadOnly(path.c_str()) &&
                      database.setBusyTimeout(busyTimeoutMs) &&
                      database.query(sql, {SettingsSchema::comPortKey});
    const bool found = read && database.getNextResult(&row);
    // A statement that ran to its end without a row is no failure.
    if (!read || (!found && database.lastErrorCode() != SQLITE_DONE)) {
        error = "cannot read the port setting from " + path + ": " + database.lastErrorMessage();
        return false;
    }
    if (found)
        text = row[SettingsSchema::valueColumn];
    return true;
}

} // namespace

bool StoredPort::read(std::string& portName, std::string& error)
{
    const std::string path =
        kesto::KSystemUtil::machineDataDirectory() + "/" + SettingsSchema::fileName;
    portName = kesto::KPortName::comName(SettingsSchema::defaultComPort);
    struct stat status = {};
    if (::stat(path.c_str(), &status) != 0)
        return true;
    // A FIFO or device there would block the read for ever.
    if (!S_ISREG(status.st_mode)) {
        error = "the settings file " + path + " is not a regular file";
        return false;
    }

    std::optional<std::string> text;
    if (!readSetting(path, text, error))
        return false;
    if (!text)
        return true;
    const int number = kesto::KStringUtil::toInt(*text);
    if (number < 1) {
        error = "the stored port '" + TerminalText::escaped(*text) + "' in " + path +
                " is not a port number";
        return false;
    }
    portName = kesto::KPortName::comName(static_cast<unsigned int>(number));
    return true;
}

} // namespace trelvocli
