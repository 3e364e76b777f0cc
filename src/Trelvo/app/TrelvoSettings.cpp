#include "TrelvoSettings.h"

#include <QFileInfo>
#include <QMessageBox>
#include <Trelvo/receiver/SettingsSchema.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <kesto/KStringUtil.h>
#include <kesto/KSystemUtil.h>
#include <map>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using kesto::KSqLite;
using kesto::KStringUtil;
using kesto::KSystemUtil;

namespace {

const std::string settingsTable = SettingsSchema::table;
const std::string parameterColumn = SettingsSchema::parameterColumn;
const std::string valueColumn = SettingsSchema::valueColumn;
// Another program (or a second user's window) may hold the file's lock for a moment.
constexpr int busyTimeoutMs = 1500;

using Row = std::map<std::string, std::string>;

} // namespace

TrelvoSettings::TrelvoSettings(QWidget* parent, Qt::WindowFlags /*flags*/)
    : QDialog(nullptr), comPort(SettingsSchema::defaultComPort), messageParent(parent)
{
    ui.setupUi(this);
}

TrelvoSettings::~TrelvoSettings()
{
    if (database.isOpen())
        database.close();
}

namespace {

// The data folder belongs to group dialout, so a failure to read or save is most often a user
// outside that group, a folder never created, or another program holding the file.
const QString whatToDoNext = QStringLiteral(
    "Members of group dialout may change the settings: ask an administrator to add you "
    "(sudo usermod -aG dialout USER, then log in again), make sure no other program holds the "
    "file, or set TRELVO_DATA_DIR to a folder you can write.");

} // namespace

bool TrelvoSettings::editSettings()
{
    ui.editComPort->setValue(comPort);
    if (exec() != QDialog::Accepted)
        return false;
    comPort = ui.editComPort->value();
    if (!setParameter(SettingsSchema::comPortKey,
                      KStringUtil::toString(static_cast<unsigned int>(comPort)))) {
        // Without an open store, the reason is why creating or opening it failed.
        const QString reason =
            database.isOpen() ? QString::fromStdString(database.lastErrorMessage()) : storeProblem;
        QMessageBox::warning(
            messageParent, QStringLiteral("Settings not saved."),
            QStringLiteral("The port setting could not be saved in %1: %2\n\n%3")
                .arg(QString::fromStdString(getSettingsFilePath()), reason, whatToDoNext));
    }
    return true;
}

std::string TrelvoSettings::getSettingsFilePath()
{
    return KSystemUtil::machineDataDirectory() + "/" + SettingsSchema::fileName;
}

bool TrelvoSettings::loadSettings()
{
    const std::string path = getSettingsFilePath();
    const StoreState state = openStore(path);
    if (state == StoreState::Unreadable) {
        QMessageBox::warning(messageParent, QStringLiteral("Settings not readable."),
                             QStringLiteral("The settings in %1 could not be read: %2\n\n%3")
                                 .arg(QString::fromStdString(path), storeProblem, whatToDoNext));
        return false;
    }
    if (state != StoreState::Usable) {
        const QMessageBox::StandardButton answer = QMessageBox::question(
            messageParent, QStringLiteral("Settings not configured."),
            QStringLiteral("This system has not been configured for use. Would you like to "
                           "view the settings dialog now?"),
            QMessageBox::Yes | QMessageBox::No);
        if (answer == QMessageBox::Yes) {
            createSettings();
            return editSettings();
        }
        if (openStore(path) != StoreState::Usable)
            return false;
    }
    fetchComPort();
    return true;
}

TrelvoSettings::StoreState TrelvoSettings::openStore(const std::string& path)
{
    if (database.isOpen())
        database.close();
    const QFileInfo file(QString::fromStdString(path));
    if (!file.exists())
        return StoreState::Missing;
    // Anything but a regular file (a FIFO would block the first read for ever) is left alone.
    if (!file.isFile()) {
        storeProblem = QStringLiteral("not a regular file");
        return StoreState::Unreadable;
    }
    if (database.open(path.c_str(), false)) {
        database.setBusyTimeout(busyTimeoutMs);
        if (database.query("SELECT " + parameterColumn + ", " + valueColumn + " FROM " +
                           settingsTable + " LIMIT 1")) {
            database.clearResults();
            return StoreState::Usable;
        }
    }
    // No such table or column, not a database, or a torn one: the store is damaged. Anything
    // else (a lock held too long, no permission) is not the file's fault.
    const int code = database.lastErrorCode();
    storeProblem = QString::fromStdString(database.lastErrorMessage());
    if (database.isOpen())
        database.close();
    return code == SQLITE_ERROR || code == SQLITE_NOTADB || code == SQLITE_CORRUPT
               ? StoreState::Damaged
               : StoreState::Unreadable;
}

void TrelvoSettings::createSettings()
{
    if (database.isOpen())
        database.close();
    // The data folder may not exist yet on a machine where the program never ran.
    KSystemUtil::makeDirectory(KSystemUtil::machineDataDirectory());
    const std::string path = getSettingsFilePath();
    // Built under another name and renamed into place, so a crash at any point leaves either
    // no settings file or a complete one. Leftovers of such a crash go first.
    const std::string building = path + ".new";
    KSqLite::deleteFile(building);
    KSqLite::deleteFile(building + "-journal");
    // Created here rather than by SQLite, for the system's own reason when that fails and
    // for the mode: group-writable past the umask, so the data folder's group may save.
    const int file = ::open(building.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0664);
    if (file < 0 || ::fchmod(file, 0664) != 0) {
        storeProblem = QString::fromLocal8Bit(std::strerror(errno));
        if (file >= 0)
            ::close(file);
        return;
    }
    ::close(file);
    if (!database.open(building.c_str(), false)) {
        storeProblem = QString::fromStdString(database.lastErrorMessage());
        return;
    }
    database.setBusyTimeout(busyTimeoutMs);
    createSettingsTable();
    database.close();
    if (KSystemUtil::fileExists(path))
        std::rename(path.c_str(), (path + ".damaged").c_str()); // kept for a closer look
    if (std::rename(building.c_str(), path.c_str()) != 0) {
        storeProblem = QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    if (database.open(path.c_str(), false))
        database.setBusyTimeout(busyTimeoutMs);
}

void TrelvoSettings::createSettingsTable()
{
    if (!database.isOpen())
        return;
    Row columns{{valueColumn, database.getGenericTextColumnString(0, false)},
                {parameterColumn, database.getIntegerColumnString(false)},
                {SettingsSchema::stampColumn, database.getTimestampColumnString()}};
    std::string table = settingsTable;
    if (database.createTable(table, &columns, false)) {
        std::string stampColumn = SettingsSchema::stampColumn;
        database.createTimestampTrigger(table, stampColumn);
    }
    Row values{{parameterColumn, SettingsSchema::comPortKey},
               {valueColumn, KStringUtil::toString(SettingsSchema::defaultComPort)}};
    database.insert(table, &values);
}

bool TrelvoSettings::setParameter(std::string name, std::string value)
{
    std::string table = settingsTable;
    Row values{{valueColumn, value}};
    Row where{{parameterColumn, name}};
    if (!database.update(table, &values, &where))
        return false;
    // An update that matches no row still succeeds; the row must then be added, or the
    // operator's value would silently never be stored.
    Row existing{{parameterColumn, name}};
    if (database.getRowExists(table, &existing))
        return true;
    Row row{{valueColumn, value}, {parameterColumn, name}};
    return database.insert(table, &row);
}

std::string TrelvoSettings::getParameter(std::string name)
{
    std::string table = settingsTable;
    std::vector<std::string> columns{valueColumn};
    Row where{{parameterColumn, name}};
    database.select(table, &columns, &where);
    Row row;
    const bool found = database.getNextResult(&row);
    // A statement left open holds the file's read lock, which would keep every other
    // process from saving.
    database.clearResults();
    return found ? row[valueColumn] : std::string();
}

int TrelvoSettings::fetchComPort()
{
    comPort = KStringUtil::toInt(getParameter(SettingsSchema::comPortKey));
    return comPort;
}
