#include "Trelvo.h"

#include <QApplication>
#include <QMessageBox>
#include <QPixmap>
#include <QSplashScreen>
#include <QThread>
#include <TrelvoVersion.h>
#include <iostream>
#include <kesto/KSingleInstance.h>
#include <string>
#include <string_view>

namespace {

// Every copy of the program holds this key while it runs; a second copy finds it taken.
std::string singleInstanceKey = "QVL_TRELVO";

// What --help prints: the program takes no other arguments.
const char* const usage = "Usage: Trelvo [--help | --version]\n"
                          "Scans Ovix receiver units on a serial line, shows their readings in a "
                          "table\nand downloads their configuration. The port, units and line "
                          "settings are chosen\nin the window.\n";

void showSplashMessage(QSplashScreen* splash, const QString& message)
{
    splash->showMessage(message, Qt::AlignRight | Qt::AlignTop, Qt::white);
}

} // namespace

int main(int argc, char* argv[])
{
    // Answered before the application object exists, so they work without a display.
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        std::cout << "Trelvo " << TRELVO_VERSION << '\n';
        return 0;
    }
    if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
        std::cout << usage;
        return 0;
    }
    QApplication application(argc, argv);
    QApplication::setApplicationVersion(TRELVO_VERSION);
    KWin32SingleInstance singleInstance(singleInstanceKey);
    if (singleInstance.isAnotherInstanceRunning()) {
        QMessageBox::critical(
            nullptr, "Trelvo",
            "Another instance of this program is already running, and another cannot be started.",
            QMessageBox::Ok, QMessageBox::NoButton);
        return 0;
    }

    // The image is looked up in the working directory; without it the splash stays empty.
    auto* splash = new QSplashScreen(QPixmap(), Qt::WindowFlags());
    splash->setPixmap(QPixmap("PraxtorSplash.png"));
    splash->show();
    showSplashMessage(splash, QObject::tr("Initializing software libraries..."));
    QThread::msleep(1000);

    Trelvo window(nullptr, Qt::WindowFlags());
    showSplashMessage(splash, QObject::tr("Creating interface..."));
    QThread::msleep(1000);

    window.show();
    showSplashMessage(splash, QObject::tr("Startup complete."));
    splash->finish(&window);
    delete splash;

    // Locals go in reverse order: the window (and with it the serial port), the guard, the
    // application object.
    return application.exec();
}
