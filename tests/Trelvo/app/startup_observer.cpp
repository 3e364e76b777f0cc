// A Qt generic plugin that the start-up tests load into the real program
// (QT_QPA_GENERIC_PLUGINS=startupobserver). It watches the program's top-level windows from
// inside, reports them on standard output one line each, answers message boxes as the test
// asks (TRELVO_OBSERVER_ANSWERS="Title=Button;..."), and on the line "close" from standard
// input closes the main window, as an operator would.
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QGenericPlugin>
#include <QMainWindow>
#include <QMap>
#include <QMessageBox>
#include <QMetaEnum>
#include <QPushButton>
#include <QSocketNotifier>
#include <QSplashScreen>
#include <QThread>
#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

QString buttonName(QMessageBox::StandardButton button)
{
    const QMetaEnum buttons = QMetaEnum::fromType<QMessageBox::StandardButtons>();
    return QString::fromLatin1(buttons.valueToKey(int(button)));
}

QString buttonNames(const QMessageBox* box)
{
    QStringList names;
    for (QAbstractButton* button : box->buttons())
        names << buttonName(box->standardButton(button));
    return names.join('|');
}

QString iconName(QMessageBox::Icon icon)
{
    return QString::fromLatin1(QMetaEnum::fromType<QMessageBox::Icon>().valueToKey(icon));
}

void report(const QString& line)
{
    std::fputs(qPrintable(line + '\n'), stdout);
    std::fflush(stdout);
}

QMainWindow* mainWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<QMainWindow*>(widget))
            return window;
    }
    return nullptr;
}

QString mainWindowState()
{
    QMainWindow* window = mainWindow();
    if (window == nullptr)
        return "none";
    return window->isVisible() ? "shown" : "hidden";
}

class StartupObserver : public QObject
{
public:
    StartupObserver() : input_(STDIN_FILENO, QSocketNotifier::Read)
    {
        sinceStart_.start();
        for (const QString& rule : qEnvironmentVariable("TRELVO_OBSERVER_ANSWERS").split(';')) {
            const qsizetype at = rule.lastIndexOf('=');
            if (at > 0)
                answers_.insert(rule.left(at), rule.mid(at + 1));
        }
        QCoreApplication::instance()->installEventFilter(this);
        ::fcntl(STDIN_FILENO, F_SETFL, ::fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK);
        connect(&input_, &QSocketNotifier::activated, this, &StartupObserver::readCommand);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->isWindow())
            windowShown(static_cast<QWidget*>(watched));
        return false;
    }

private:
    void windowShown(QWidget* window)
    {
        if (auto* splash = qobject_cast<QSplashScreen*>(window)) {
            const QSize size = splash->pixmap().size();
            report(QString("splash %1x%2").arg(size.width()).arg(size.height()));
            connect(splash, &QSplashScreen::messageChanged, this, [](const QString& message) {
                report("splash-message " + message + " | window " + mainWindowState());
            });
        } else if (auto* box = qobject_cast<QMessageBox*>(window)) {
            boxShown(box);
        } else if (qobject_cast<QMainWindow*>(window) != nullptr) {
            report(QString("window %1 | after %2 ms")
                       .arg(window->windowTitle())
                       .arg(sinceStart_.elapsed()));
        }
    }

    void boxShown(QMessageBox* box)
    {
        report("box " + box->windowTitle() + " | " + box->text() + " | " + iconName(box->icon()) +
               " | " + buttonNames(box) + " | parent " +
               (box->parentWidget() != nullptr ? "window" : "none"));
        const QString answer = answers_.value(box->windowTitle());
        if (answer.isEmpty())
            return;
        // Answered once the box runs its own event loop, as an operator's click would be.
        QTimer::singleShot(0, box, [box, answer] {
            for (QAbstractButton* button : box->buttons()) {
                if (buttonName(box->standardButton(button)) == answer) {
                    report("answered " + answer);
                    button->click();
                    return;
                }
            }
        });
    }

    void readCommand()
    {
        char buffer[64];
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count < 0 && errno == EAGAIN)
            return;
        if (count <= 0) {
            input_.setEnabled(false);
            return;
        }
        if (QByteArray(buffer, int(count)).trimmed() == "close")
            QTimer::singleShot(0, this, &StartupObserver::closeMainWindow);
    }

    // Closing asks its question in a nested event loop, so it runs outside the input handler,
    // and only once the program's main event loop runs: a window closed while the splash
    // screen still waits for it would leave the program without a loop to quit.
    void closeMainWindow()
    {
        if (QThread::currentThread()->loopLevel() == 0) {
            QTimer::singleShot(20, this, &StartupObserver::closeMainWindow);
            return;
        }
        if (mainWindow() != nullptr)
            mainWindow()->close();
    }

    QElapsedTimer sinceStart_;
    QMap<QString, QString> answers_;
    QSocketNotifier input_;
};

} // namespace

class StartupObserverPlugin : public QGenericPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "startup_observer.json")

public:
    QObject* create(const QString& key, const QString&) override
    {
        return key.compare("startupobserver", Qt::CaseInsensitive) == 0 ? new StartupObserver
                                                                        : nullptr;
    }
};

#include "startup_observer.moc"
