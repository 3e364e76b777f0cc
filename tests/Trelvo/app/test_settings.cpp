// The settings store and dialog against real settings files in a temporary data folder.

#include "TrelvoSettings.h"
#include "test_settings_support.h"

#include <QFile>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

class TestSettings : public QObject
{
    Q_OBJECT

private:
    QString settingsPath() const { return dataDir + "/settings.ovix"; }

    std::unique_ptr<QTemporaryDir> temp;
    QString dataDir;

private slots:
    void init()
    {
        temp = std::make_unique<QTemporaryDir>();
        QVERIFY(temp->isValid());
        dataDir = temp->path();
        qputenv("TRELVO_DATA_DIR", dataDir.toUtf8());
    }

    void dialogForm()
    {
        QWidget owner;
        TrelvoSettings settings(&owner, Qt::Tool);
        QCOMPARE(settings.objectName(), QString("DlgOvixSettings"));
        QCOMPARE(settings.windowTitle(), QString("Dialog"));
        QCOMPARE(settings.size(), QSize(397, 173));
        QVERIFY(settings.isSizeGripEnabled());
        QVERIFY(settings.parentWidget() == nullptr);
        QVERIFY(settings.isWindow());
        QCOMPARE(settings.comPort, 3);

        auto* port = settings.findChild<QSpinBox*>("editComPort");
        QVERIFY(port != nullptr);
        QCOMPARE(port->text(), QString("COM3"));
        QCOMPARE(port->minimum(), 1);
        QCOMPARE(port->maximum(), 99);
        port->setValue(0);
        QCOMPARE(port->text(), QString("COM1"));
        port->setValue(100);
        QCOMPARE(port->text(), QString("COM99"));
    }

    // First start: the operator agrees, sees COM3 and stores 5. The path is never cut short
    // and a missing data folder is created.
    void firstStartYes_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::newRow("data folder exists") << QString();
        QTest::newRow("long missing data folder")
            << QString("/machine-data-folder-with-a-rather-long-name").repeated(4);
    }

    void firstStartYes()
    {
        QFETCH(QString, folder);
        dataDir += folder;
        qputenv("TRELVO_DATA_DIR", dataDir.toUtf8());
        QCOMPARE(QString::fromStdString(TrelvoSettings::getSettingsFilePath()), settingsPath());

        QWidget owner;
        TrelvoSettings settings(&owner);
        ModalScript script;
        script.answer(QMessageBox::Yes);
        QList<SettingsRow> rowsWhileOpen;
        script.settingsDialog(5, true, [&] { rowsWhileOpen = readSettingsRows(settingsPath()); });

        QVERIFY(settings.loadSettings());
        QCOMPARE(script.seen(), QStringList({"Settings not configured. (child)", "Dialog COM3"}));
        QCOMPARE(settings.comPort, 5);
        QCOMPARE(rowsWhileOpen.size(), 1);
        QCOMPARE(rowsWhileOpen[0].parameter, QString("comPort"));
        QCOMPARE(rowsWhileOpen[0].value, QString("3"));
        QVERIFY(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$")
                    .match(rowsWhileOpen[0].stamp)
                    .hasMatch());

        const QList<SettingsRow> rows = readSettingsRows(settingsPath());
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].parameter, QString("comPort"));
        QCOMPARE(rows[0].value, QString("5"));
        QCOMPARE(rows[0].stamp, rowsWhileOpen[0].stamp);
    }

    // Declining creates nothing, keeps port 3, and the next start asks again.
    void firstStartNo()
    {
        for (int start = 0; start < 2; ++start) {
            TrelvoSettings settings;
            ModalScript script;
            script.answer(QMessageBox::No);
            QVERIFY(!settings.loadSettings());
            QCOMPARE(script.seen(), QStringList({"Settings not configured."}));
            QCOMPARE(settings.comPort, 3);
            QVERIFY(!QFile::exists(settingsPath()));
        }
    }

    void laterStartReadsStoredPort()
    {
        QVERIFY(writeSettingsFile(settingsPath(), 12));
        TrelvoSettings settings;
        ModalScript script;
        QVERIFY(settings.loadSettings());
        QCOMPARE(settings.comPort, 12);
        QCOMPARE(settings.fetchComPort(), 12);
        QVERIFY(script.seen().isEmpty());
    }

    void editSettings_data()
    {
        QTest::addColumn<int>("startPort");
        QTest::addColumn<int>("typedPort"); // 0: left as shown
        QTest::addColumn<bool>("accept");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("stored");

        QTest::newRow("OK unchanged stores 3") << 3 << 0 << true << "COM3" << 3 << "3";
        QTest::newRow("OK with 42") << 3 << 42 << true << "COM3" << 42 << "42";
        QTest::newRow("port 0 shown as COM1, Cancel") << 0 << 0 << false << "COM1" << 0 << "7";
        QTest::newRow("port 0, OK stores 1") << 0 << 0 << true << "COM1" << 1 << "1";
        QTest::newRow("changed, then Cancel") << 3 << 9 << false << "COM3" << 3 << "7";
    }

    void editSettings()
    {
        QFETCH(int, startPort);
        QFETCH(int, typedPort);
        QFETCH(bool, accept);
        QFETCH(QString, shown);
        QFETCH(int, port);
        QFETCH(QString, stored);

        QVERIFY(writeSettingsFile(settingsPath(), 7));
        TrelvoSettings settings;
        QVERIFY(settings.loadSettings());
        settings.comPort = startPort;

        ModalScript script;
        script.settingsDialog(typedPort, accept);
        script.settingsDialog(0, false); // the next edit shows the kept port again
        QCOMPARE(settings.editSettings(), accept);
        QCOMPARE(settings.comPort, port);
        QVERIFY(!settings.editSettings());
        QCOMPARE(script.seen(),
                 QStringList({"Dialog " + shown, "Dialog COM" + QString::number(qMax(port, 1))}));
        QCOMPARE(settings.comPort, port);

        const QList<SettingsRow> rows = readSettingsRows(settingsPath());
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].value, stored);
    }

    // A file whose table lacks the row: the operator's port is still stored and read back.
    void fileWithoutRowKeepsOperatorsPort()
    {
        QVERIFY(runSql(settingsPath(),
                       "CREATE TABLE basics (parameter INTEGER, stamp DATE, value TEXT);"));
        {
            TrelvoSettings settings;
            QVERIFY(settings.loadSettings());
            QCOMPARE(settings.comPort, 0);
            ModalScript script;
            script.settingsDialog(5, true);
            QVERIFY(settings.editSettings());
            QCOMPARE(settings.getParameter("comPort"), std::string("5"));
        }
        TrelvoSettings nextStart;
        QVERIFY(nextStart.loadSettings());
        QCOMPARE(nextStart.comPort, 5);
        QCOMPARE(readSettingsRows(settingsPath()).size(), 1);
    }

    // Without the table nothing can be stored, and the setting reads as empty.
    void fileWithoutTable()
    {
        QVERIFY(runSql(settingsPath(), "CREATE TABLE other (x TEXT);"));
        TrelvoSettings settings;
        QVERIFY(settings.loadSettings());
        QVERIFY(!settings.setParameter("comPort", "4"));
        QCOMPARE(settings.getParameter("comPort"), std::string());
    }
};

QTEST_MAIN(TestSettings)
#include "test_settings.moc"
