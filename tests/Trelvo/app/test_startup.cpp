// The real program started as a child process on the offscreen platform, watched from inside by
// the start-up observer plugin: splash messages and their order, the main window, the refused
// second copy and shutdown exit codes.
#include <QDeadlineTimer>
#include <QDebug>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

constexpr int waitLimitMs = 30000; // a guard against hanging, far above any normal start

// Lines of the window's own questions, which depend on the data folder, not on start-up.
bool isWindowQuestion(const QString& line)
{
    return line.startsWith("box Settings not configured.") || line.startsWith("box Exit Trelvo?") ||
           line.startsWith("answered Yes") || line.startsWith("answered No");
}

// One run of the program with its observer; folders are shared between runs of one test.
class ProgramRun
{
public:
    ProgramRun(const QString& workingDir, const QString& dataDir, const QString& runtimeDir)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("TRELVO_DATA_DIR", dataDir);
        environment.insert("XDG_RUNTIME_DIR", runtimeDir);
        environment.insert("QT_PLUGIN_PATH", TRELVO_OBSERVER_PLUGIN_DIR);
        environment.insert("QT_QPA_GENERIC_PLUGINS", "startupobserver");
        environment.insert("TRELVO_OBSERVER_ANSWERS",
                           "Trelvo=Ok;Settings not configured.=No;Exit Trelvo?=Yes");
        process_.setProcessEnvironment(environment);
        process_.setWorkingDirectory(workingDir);
        process_.start(TRELVO_PROGRAM_PATH, QStringList());
    }
    ~ProgramRun()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished();
        }
    }

    // Waits for an observer line starting with the prefix; true when it came.
    bool waitForLine(const QString& prefix)
    {
        QDeadlineTimer deadline(waitLimitMs);
        while (true) {
            readLines();
            for (const QString& line : lines_) {
                if (line.startsWith(prefix))
                    return true;
            }
            if (process_.state() == QProcess::NotRunning || deadline.hasExpired())
                return false;
            process_.waitForReadyRead(int(deadline.remainingTime()));
        }
    }

    // Asks the main window to close, as the operator would.
    void close() { process_.write("close\n"); }

    // Waits for a normal end; the exit code, or -1 after a crash or a hang.
    int exitCode()
    {
        if (!process_.waitForFinished(waitLimitMs)) {
            readLines();
            qWarning() << "the program did not end; it reported" << lines_;
            return -1;
        }
        readLines();
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }

    bool isRunning() const { return process_.state() == QProcess::Running; }

    // The observer's lines without the window's own questions and their answers.
    QStringList startupLines()
    {
        readLines();
        QStringList result;
        for (const QString& line : lines_) {
            if (!isWindowQuestion(line))
                result << line;
        }
        return result;
    }

private:
    void readLines()
    {
        while (process_.canReadLine())
            lines_ << QString::fromUtf8(process_.readLine()).trimmed();
    }

    QProcess process_;
    QStringList lines_;
};

// The "window ... | after N ms" line split into its title part and N.
int millisecondsBeforeWindow(QStringList& lines)
{
    for (QString& line : lines) {
        const qsizetype at = line.indexOf(" | after ");
        if (line.startsWith("window ") && at > 0) {
            const int milliseconds = line.mid(at + 9).chopped(3).toInt();
            line.truncate(at);
            return milliseconds;
        }
    }
    return -1;
}

} // namespace

class StartupTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        folders_ = std::make_unique<Folders>();
        QVERIFY(folders_->work.isValid() && folders_->data.isValid() &&
                folders_->runtime.isValid());
    }

    void startsWithAndWithoutSplashImage_data()
    {
        QTest::addColumn<bool>("imagePresent");
        QTest::addColumn<QString>("splashLine");
        QTest::newRow("image in the working folder") << true << "splash 480x280";
        QTest::newRow("no image") << false << "splash 0x0";
    }

    void startsWithAndWithoutSplashImage()
    {
        QFETCH(bool, imagePresent);
        QFETCH(QString, splashLine);
        if (imagePresent)
            QVERIFY(QFile::copy(TRELVO_SPLASH_IMAGE, folders_->work.filePath("PraxtorSplash.png")));

        ProgramRun run = start();
        QVERIFY(run.waitForLine("splash-message Startup complete."));
        run.close();
        QCOMPARE(run.exitCode(), 0);

        QStringList lines = run.startupLines();
        const int beforeWindow = millisecondsBeforeWindow(lines);
        QVERIFY2(beforeWindow >= 2000, "the window waits for both one-second pauses");
        const QStringList expected{
            splashLine,
            "splash-message Initializing software libraries... | window none",
            "splash-message Creating interface... | window hidden",
            "window Trelvo Lite",
            "splash-message Startup complete. | window shown",
        };
        QCOMPARE(lines, expected);
    }

    void secondCopyIsRefusedAndFirstGoesOn()
    {
        ProgramRun first = start();
        QVERIFY(first.waitForLine("splash-message Startup complete."));

        {
            ProgramRun second = start();
            QCOMPARE(second.exitCode(), 0);
            const QStringList expected{
                "box Trelvo | Another instance of this program is already running, and another "
                "cannot be started. | Critical | Ok | parent none",
                "answered Ok",
            };
            QCOMPARE(second.startupLines(), expected); // no splash, no window
        }

        QVERIFY(first.isRunning());
        first.close();
        QCOMPARE(first.exitCode(), 0);

        // The first copy's guard is gone with it: the next start is not refused.
        ProgramRun next = start();
        QVERIFY(next.waitForLine("splash-message Startup complete."));
        next.close();
        QCOMPARE(next.exitCode(), 0);
    }

private:
    struct Folders
    {
        QTemporaryDir work;
        QTemporaryDir data;
        QTemporaryDir runtime;
    };

    ProgramRun start() const
    {
        return ProgramRun(folders_->work.path(), folders_->data.path(), folders_->runtime.path());
    }

    std::unique_ptr<Folders> folders_;
};

QTEST_GUILESS_MAIN(StartupTest)
#include "test_startup.moc"
