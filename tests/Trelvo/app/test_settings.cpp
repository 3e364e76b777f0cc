// The settings store and dialog against real settings files in a temporary data folder.

#include "TrelvoSettings.h"
#include "test_settings_support.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>
#include <chrono>
#include <grp.h>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

class TestSettings : public QObject
{
    Q_OBJECT

private:
    QString settingsPath() const { return dataDir + "/settings.ovix"; }

    // A start where the operator declines to configure: nothing loads, the port stays 3.
    static void declineFirstStart()
    {
        TrelvoSettings settings;
        ModalScript script;
        script.answer(QMessageBox::No);
        QVERIFY(!settings.loadSettings());
        QCOMPARE(script.seen(), QStringList({"Settings not configured."}));
        QCOMPARE(settings.comPort, 3);
    }
    // A data folder owned by root and group with mode, below a temporary folder that other
    // users may pass through, made the data folder of this test.
    bool makeDataFolder(gid_t group, mode_t mode)
    {
        dataDir += "/trelvo";
        qputenv("TRELVO_DATA_DIR", dataDir.toUtf8());
        const QByteArray folder = QFile::encodeName(dataDir);
        return ::chmod(QFile::encodeName(temp->path()).constData(), 0711) == 0 &&
               ::mkdir(folder.constData(), 0700) == 0 &&
               ::chown(folder.constData(), 0, group) == 0 && ::chmod(folder.constData(), mode) == 0;
    }
    // Runs one test function of this program as user nobody in group dialout, on this
    // test's data folder; its exit code.
    int runAsGroupMember(const QString& function) const
    {
        QProcess member;
        member.setProcessChannelMode(QProcess::ForwardedChannels);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("TRELVO_TEST_PARENT_DATA_DIR", dataDir);
        member.setProcessEnvironment(environment);
        member.start("setpriv", {"--reuid=nobody", "--regid=nogroup", "--groups=dialout",
                                 QCoreApplication::applicationFilePath(), function});
        return member.waitForFinished(60000) && member.exitStatus() == QProcess::NormalExit
                   ? member.exitCode()
                   : -1;
    }
    static bool writeFile(const QString& path, const QByteArray& content)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
    }
    static QByteArray readFile(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("missing");
    }
    // The bytes of a database file made by sql.
    static QByteArray databaseBytes(const char* sql)
    {
        QTemporaryDir folder;
        const QString path = folder.filePath("made.db");
        return runSql(path, sql) ? readFile(path) : QByteArray();
    }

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
            declineFirstStart();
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

    // A file without a usable basics table is not configured: the question appears, and
    // answering it replaces the file with a sound one, keeping the damaged one beside it.
    // Leftovers of a creation that crashed are cleared on the way.
    void damagedFileIsReplaced_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("corrupt") << QByteArray("this is not a database, just some text\n");
        QTest::newRow("foreign") << databaseBytes("CREATE TABLE other (x TEXT);");
        QTest::newRow("basics without its columns") << databaseBytes("CREATE TABLE basics (x);");
        QTest::newRow("cut short during creation")
            << databaseBytes("CREATE TABLE basics (parameter INTEGER, stamp DATE, value TEXT);")
                   .left(1000);
    }

    void damagedFileIsReplaced()
    {
        QFETCH(QByteArray, content);
        QVERIFY(writeFile(settingsPath(), content));
        QVERIFY(writeFile(settingsPath() + ".new", "left by a crash"));
        declineFirstStart();
        QCOMPARE(readFile(settingsPath()), content);

        TrelvoSettings settings;
        ModalScript script;
        script.answer(QMessageBox::Yes);
        script.settingsDialog(5, true);
        QVERIFY(settings.loadSettings());
        QCOMPARE(script.seen(), QStringList({"Settings not configured.", "Dialog COM3"}));
        QCOMPARE(settings.comPort, 5);
        const QList<SettingsRow> rows = readSettingsRows(settingsPath());
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].value, QString("5"));
        QCOMPARE(readFile(settingsPath() + ".damaged"), content);
        QVERIFY(!QFile::exists(settingsPath() + ".new"));

        TrelvoSettings nextStart;
        QVERIFY(nextStart.loadSettings());
        QCOMPARE(nextStart.comPort, 5);
    }

    // A settings path that is no regular file is reported, never read (a FIFO would block).
    void unreadableFileIsReportedAndKept()
    {
        QCOMPARE(::mkfifo(QFile::encodeName(settingsPath()).constData(), 0664), 0);
        TrelvoSettings settings;
        ModalScript script;
        QString shown;
        script.messageBox(&shown);
        QVERIFY(!settings.loadSettings());
        QCOMPARE(script.seen(), QStringList({"Settings not readable."}));
        QVERIFY2(shown.contains("not a regular file"), qPrintable(shown));
        QCOMPARE(settings.comPort, 3);
        QVERIFY(QFileInfo(settingsPath()).exists() && !QFileInfo(settingsPath()).isFile());
    }

    // A lock another process holds briefly is waited out; one held on is reported with its
    // reason, and the port typed is still the one in use.
    void saveWaitsOutABriefLockAndReportsALongOne()
    {
        QVERIFY(writeSettingsFile(settingsPath(), 7));
        TrelvoSettings settings;
        QVERIFY(settings.loadSettings());
        // The brief lock ends 300 ms after the dialog is left, well within the save's wait;
        // the long one only once the save has given up.
        for (const bool brief : {true, false}) {
            const int port = brief ? 3 : 50;
            sqlite3* other = nullptr;
            QCOMPARE(sqlite3_open(QFile::encodeName(settingsPath()).constData(), &other),
                     SQLITE_OK);
            QCOMPARE(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
            std::thread holder;
            ModalScript script;
            QString shown;
            script.settingsDialog(port, true, [&holder, other, brief] {
                if (brief)
                    holder = std::thread([other] {
                        std::this_thread::sleep_for(std::chrono::milliseconds(300));
                        sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
                    });
            });
            if (!brief) {
                script.messageBox(&shown);
            }
            const bool edited = settings.editSettings();
            if (holder.joinable())
                holder.join();
            else
                sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
            sqlite3_close(other);
            QVERIFY(edited);
            QCOMPARE(settings.comPort, port);
            QCOMPARE(readSettingsRows(settingsPath()).value(0).value, QString("3"));
            if (brief) {
                QCOMPARE(script.seen(), QStringList({"Dialog COM7"}));
            } else {
                QCOMPARE(script.seen(), QStringList({"Dialog COM3", "Settings not saved."}));
                QVERIFY2(shown.contains("database is locked"), qPrintable(shown));
            }
        }
    }

    // Enter in the port field is OK: what was typed is kept.
    void enterKeepsWhatWasTyped()
    {
        QVERIFY(writeSettingsFile(settingsPath(), 7));
        TrelvoSettings settings;
        QVERIFY(settings.loadSettings());
        ModalScript script;
        script.then([](QWidget* modal) {
            auto* port = modal->findChild<QSpinBox*>("editComPort");
            if (port == nullptr)
                return QString("no port field");
            port->setFocus();
            port->selectAll();
            QTest::keyClicks(port, "12");
            QTest::keyClick(port, Qt::Key_Return);
            return QString();
        });
        QVERIFY(settings.editSettings());
        QCOMPARE(settings.comPort, 12);
        QCOMPARE(readSettingsRows(settingsPath()).value(0).value, QString("12"));
    }

    // A window without what its step looks for is reported as a failure of the test, not a
    // crash, and closed unanswered so that the code that opened it goes on.
    void scriptReportsAStepItCannotTake_data()
    {
        QTest::addColumn<bool>("settingsWindow"); // else a Yes/No question
        QTest::addColumn<bool>("pressOk");        // else the settings dialog's step
        QTest::addColumn<QString>("seen");

        QTest::newRow("question without Ok") << false << true << "Question [no button Ok]";
        QTest::newRow("settings dialog is no message box")
            << true << true << "Dialog COM7 [no button Ok]";
        QTest::newRow("question without port field")
            << false << false << "Question [no port field]";
    }

    void scriptReportsAStepItCannotTake()
    {
        QFETCH(bool, settingsWindow);
        QFETCH(bool, pressOk);
        QFETCH(QString, seen);

        QVERIFY(writeSettingsFile(settingsPath(), 7));
        TrelvoSettings settings;
        QVERIFY(settings.loadSettings());
        ModalScript script;
        if (pressOk)
            script.answer(QMessageBox::Ok);
        else
            script.settingsDialog(5, true);
        QEXPECT_FAIL("", "the script fails the test: its step finds nothing to act on", Continue);
        const bool answered =
            settingsWindow ? settings.editSettings()
                           : QMessageBox::question(nullptr, "Question", "On?") == QMessageBox::Yes;
        QVERIFY(!answered);
        QCOMPARE(script.seen(), QStringList({seen}));
        QCOMPARE(settings.comPort, 7);
    }

    // The file is created 0664 in the setgid data folder, so a member of the folder's group
    // who is not its owner can change the port.
    void groupMemberChangesThePort()
    {
        const group* dialout = ::getgrnam("dialout");
        if (::geteuid() != 0 || dialout == nullptr)
            QSKIP("needs root and a dialout group to act as another user");
        QVERIFY(makeDataFolder(dialout->gr_gid, 02775));
        {
            TrelvoSettings settings;
            ModalScript script;
            script.answer(QMessageBox::Yes);
            script.settingsDialog(4, true);
            QVERIFY(settings.loadSettings());
        }
        struct stat info
        {};
        QCOMPARE(::stat(QFile::encodeName(settingsPath()).constData(), &info), 0);
        QCOMPARE(info.st_mode & 07777, mode_t(0664));
        QCOMPARE(info.st_gid, dialout->gr_gid);

        QCOMPARE(runAsGroupMember("savePortAsMember"), 0);
        QCOMPARE(readSettingsRows(settingsPath()).value(0).value, QString("9"));
    }

    // A data folder the operator may not write to: the first start's save is reported with
    // the system's reason, and the port typed is still used.
    void readOnlyFolderIsReported()
    {
        if (::geteuid() != 0 || ::getgrnam("dialout") == nullptr)
            QSKIP("needs root and a dialout group to act as another user");
        QVERIFY(makeDataFolder(0, 0755));
        QCOMPARE(runAsGroupMember("firstStartInReadOnlyFolderAsMember"), 0);
        QVERIFY(!QFile::exists(settingsPath()));
    }

    // The group member's sides of the two tests above; they do nothing on their own.
    void savePortAsMember()
    {
        if (!qEnvironmentVariableIsSet("TRELVO_TEST_PARENT_DATA_DIR"))
            QSKIP("runs only as the group member of another test");
        qputenv("TRELVO_DATA_DIR", qgetenv("TRELVO_TEST_PARENT_DATA_DIR"));
        TrelvoSettings settings;
        QVERIFY(settings.loadSettings());
        QVERIFY(settings.setParameter("comPort", "9"));
    }

    void firstStartInReadOnlyFolderAsMember()
    {
        if (!qEnvironmentVariableIsSet("TRELVO_TEST_PARENT_DATA_DIR"))
            QSKIP("runs only as the group member of another test");
        qputenv("TRELVO_DATA_DIR", qgetenv("TRELVO_TEST_PARENT_DATA_DIR"));
        TrelvoSettings settings;
        ModalScript script;
        QString shown;
        script.answer(QMessageBox::Yes);
        script.settingsDialog(6, true);
        script.messageBox(&shown);
        QVERIFY(settings.loadSettings());
        QCOMPARE(script.seen(),
                 QStringList({"Settings not configured.", "Dialog COM3", "Settings not saved."}));
        QVERIFY2(shown.contains("Permission denied"), qPrintable(shown));
        QCOMPARE(settings.comPort, 6);
    }
};

QTEST_MAIN(TestSettings)
#include "test_settings.moc"
