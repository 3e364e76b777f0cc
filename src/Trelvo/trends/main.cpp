// trelvo-trends: the trend viewer of a reading log kept by trelvo-cli poll --db or the window.

#include "ReadingLogFeed.h"
#include "TrendViewer.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileDialog>
#include <QMessageBox>
#include <Trelvo/readings/ReadingDatabase.h>
#include <TrelvoVersion.h>
#include <iostream>
#include <memory>

namespace {

void nameApplication()
{
    QCoreApplication::setApplicationName("trelvo-trends");
    QCoreApplication::setApplicationVersion(TRELVO_VERSION);
}

// Help, the version and mistakes in the options are answered without opening the display:
// the parser prints them and ends the program.
void answerWithoutDisplay(QCommandLineParser& parser, int argc, char* argv[])
{
    QStringList arguments;
    for (int index = 0; index < argc; ++index)
        arguments << QString::fromLocal8Bit(argv[index]);
    if (parser.parse(arguments) && !parser.isSet("help") && !parser.isSet("help-all") &&
        !parser.isSet("version"))
        return;
    QCoreApplication application(argc, argv);
    nameApplication();
    parser.process(application);
}

// Told on stderr and on screen, where someone who started the viewer from the desktop looks.
void tell(const QString& text, QWidget* parent)
{
    std::cerr << "trelvo-trends: " << text.toStdString() << '\n';
    auto* box =
        new QMessageBox(QMessageBox::Warning, "Trelvo Trends", text, QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    if (parent != nullptr)
        box->open();
    else
        box->exec();
}

} // namespace

int main(int argc, char* argv[])
{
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
    answerWithoutDisplay(parser, argc, argv);
    QApplication application(argc, argv);
    nameApplication();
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
    if (!feed->open(target, error)) {
        tell(shown + ": " + QString::fromStdString(error), nullptr);
        return 1;
    }
    QList<unsigned int> units;
    for (const QString& unit : parser.values("unit"))
        units << unit.toUInt();
    trelvo::TrendViewer viewer(std::move(feed), shown);
    const QString unmatched = viewer.choose(parser.value("station"), parser.value("port"), units);
    viewer.show();
    if (!unmatched.isEmpty())
        tell(unmatched, &viewer);
    return application.exec();
}
