/*
 * Checks that KQUtil::getMyDocumentsDirectory reads XDG_DOCUMENTS_DIR from user-dirs.dirs under
 * XDG_CONFIG_HOME and expands $HOME in it. It gives an empty string when the entry is only in a
 * comment, or when there is no such file. Each row points HOME and XDG_CONFIG_HOME at a temporary
 * folder for the call and then puts them back.
 */
#include <KestoQtExtensions/KQUtil.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class KQUtilTest : public QObject
{
    Q_OBJECT

private slots:
    void readsRecordedDocumentsFolder_data();
    void readsRecordedDocumentsFolder();
};

void KQUtilTest::readsRecordedDocumentsFolder_data()
{
    QTest::addColumn<QByteArray>("userFolders");
    QTest::addColumn<QString>("expected");

    // "@HOME@" stands for the test's home folder.
    QTest::newRow("below home") << QByteArray("XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                              "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n")
                                << "@HOME@/Papers";
    QTest::newRow("absolute path")
        << QByteArray("XDG_DOCUMENTS_DIR=\"/srv/shared docs\"\n") << "/srv/shared docs";
    QTest::newRow("no documents entry")
        << QByteArray("# XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n")
        << "";
    QTest::newRow("no user folder file") << QByteArray() << "";
}

void KQUtilTest::readsRecordedDocumentsFolder()
{
    QFETCH(QByteArray, userFolders);
    QFETCH(QString, expected);

    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString config = home.filePath("config");
    QVERIFY(QDir().mkpath(config));
    // An empty row leaves the config folder without a user-dirs.dirs file.
    if (!userFolders.isEmpty()) {
        QFile file(config + "/user-dirs.dirs");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(userFolders);
    }
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", config.toUtf8());

    const QString result = KQUtil::getMyDocumentsDirectory();

    // The variables are put back before the comparison, because a failing QCOMPARE returns at once
    // and would leave them changed. An XDG_CONFIG_HOME that was empty or not set ends up unset.
    qputenv("HOME", oldHome);
    if (oldConfig.isEmpty())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", oldConfig);
    // "@HOME@" in the expected value is replaced by the temporary home path before comparing.
    QCOMPARE(result, QString(expected).replace("@HOME@", home.path()));
}

QTEST_MAIN(KQUtilTest)
#include "KQUtilTest.moc"
