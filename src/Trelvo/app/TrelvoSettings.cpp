#include "TrelvoSettings.h"

#include <QMessageBox>
#include <kesto/KStringUtil.h>
#include <kesto/KSystemUtil.h>
#include <map>
#include <vector>

using kesto::KStringUtil;
using kesto::KSystemUtil;

namespace {

const std::string settingsFileName = "settings.ovix";
const std::string settingsTable = "basics";
const std::string comPortKey = "comPort";

using Row = std::map<std::string, std::string>;

} // namespace

TrelvoSettings::TrelvoSettings(QWidget* parent, Qt::WindowFlags /*flags*/)
    : QDialog(nullptr), comPort(3), messageParent(parent)
{
    ui.setupUi(this);
}

TrelvoSettings::~TrelvoSettings()
{
    if (database.isOpen())
        database.close();
}

bool TrelvoSettings::editSettings()
{
    ui.editComPort->setValue(comPort);
    if (exec() != QDialog::Accepted)
        return false;
    comPort = ui.editComPort->value();
    setParameter(comPortKey, KStringUtil::toString(static_cast<unsigned int>(comPort)));
    return true;
}

std::string TrelvoSettings::getSettingsFilePath()
{
    return KSystemUtil::machineDataDirectory() + "/" + settingsFileName;
}

bool TrelvoSettings::loadSettings()
{
    const std::string path = getSettingsFilePath();
    if (!database.open(path.c_str(), false)) {
        const QMessageBox::StandardButton answer = QMessageBox::question(
            messageParent, QStringLiteral("Settings not configured."),
            QStringLiteral("This system has not been configured for use. Would you like to "
                           "view the settings dialog now?"),
            QMessageBox::Yes | QMessageBox::No);
        if (answer == QMessageBox::Yes) {
            createSettings();
            return editSettings();
        }
        if (!database.open(path.c_str(), false))
            return false;
    }
    fetchComPort();
    return true;
}

void TrelvoSettings::createSettings()
{
    try {
        // The data folder may not exist yet on a machine where the program never ran.
        KSystemUtil::makeDirectory(KSystemUtil::machineDataDirectory());
        const std::string path = getSettingsFilePath();
        if (database.open(path.c_str(), true))
            createSettingsTable();
    } catch (...) {
    }
}

void TrelvoSettings::createSettingsTable()
{
    if (!database.isOpen())
        return;
    Row columns{{"value", database.getGenericTextColumnString(0, false)},
                {"parameter", database.getIntegerColumnString(false)},
                {"stamp", database.getTimestampColumnString()}};
    std::string table = settingsTable;
    if (database.createTable(table, &columns, false)) {
        std::string stampColumn = "stamp";
        database.createTimestampTrigger(table, stampColumn);
    }
    Row values{{"parameter", comPortKey}, {"value", KStringUtil::toString(3)}};
    database.insert(table, &values);
}

bool TrelvoSettings::setParameter(std::string name, std::string value)
{
    std::string table = settingsTable;
    Row values{{"value", value}};
    Row where{{"parameter", name}};
    // An update that matches no row still succeeds; the row must then be added, or the
    // operator's value would silently never be stored.
    if (database.update(table, &values, &where)) {
        Row existing{{"parameter", name}};
        if (database.getRowExists(table, &existing))
            return true;
    }
    Row row{{"value", value}, {"parameter", name}};
    return database.insert(table, &row);
}

std::string TrelvoSettings::getParameter(std::string name)
{
    std::string table = settingsTable;
    std::vector<std::string> columns{"value"};
    Row where{{"parameter", name}};
    database.select(table, &columns, &where);
    Row row;
    if (database.getNextResult(&row))
        return row["value"];
    return std::string();
}

int TrelvoSettings::fetchComPort()
{
    comPort = KStringUtil::toInt(getParameter(comPortKey));
    return comPort;
}
