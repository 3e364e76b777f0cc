// trelvo-trends: the trend viewer of a reading log kept by trelvo-cli poll --db or the window.

#include "ReadingLogFeed.h"
#include "TrendViewer.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileDialog>
#include <Trelvo/readings/ReadingDatabase.h>
#include <TrelvoVersion.h>
#include <iostream>
#include <memory>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName("trelvo-trends");
    QApplication::setApplicationVersion(TRELVO_VERSION);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Shows the trend of units kept in a reading log: an SQLite file or a postgresql:// URI.");
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOptions({
        {"db", "The reading log: an SQLite file or a postgresql:// URI.", "TARGET"},
        {"station", "The station to show first.", "NAME"},
        {"port", "The port to show first, for example COM3.", "PORT"},
        {"unit", "A unit to show first; may be given more than once.", "N"},
    });
    parser.addPositionalArgument(
        "log", "The reading log, as with --db (how the desktop opens a file).", "[FILE]");
    parser.process(application);
    QString log = parser.isSet("db") ? parser.value("db") : parser.positionalArguments().value(0);
    // Started from the desktop's menu, with no log named: the operator picks a file.
    if (log.isEmpty() && parser.positionalArguments().isEmpty())
        log = QFileDialog::getOpenFileName(nullptr, "Open a Reading Log", QString(),
                                           "SQLite files (*.sqlite *.db);;All files (*)");
    if (log.isEmpty()) {
        std::cerr << "trelvo-trends: --db TARGET names the reading log to show\n";
        return 2;
    }

    const std::string target = log.toStdString();
    const QString shown = QString::fromStdString(trelvo::ReadingDatabase::displayName(target));
    auto feed = std::make_unique<trelvo::ReadingLogFeed>();
    std::string error;
    if (!feed->open(target, error) || !feed->read(error)) {
        std::cerr << "trelvo-trends: " << shown.toStdString() << ": " << error << '\n';
        return 1;
    }
    QList<unsigned int> units;
    for (const QString& unit : parser.values("unit"))
        units << unit.toUInt();
    trelvo::TrendViewer viewer(std::move(feed), shown);
    viewer.choose(parser.value("station"), parser.value("port"), units);
    viewer.show();
    return application.exec();
}
