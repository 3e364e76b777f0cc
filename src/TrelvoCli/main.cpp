/*
 * Entry point of trelvo-cli: answers --version on its own, parses the arguments, blanks the
 * passwords given with --db and --mqtt in the process's argument list, prints help when asked, and
 * otherwise hands the parsed CommandLine to the run function of the named command. Each command's
 * ExitCode becomes the process's exit status through toInt.
 */
#include <Trelvo/feeds/BrokerAddress.h>
#include <TrelvoCli/commandline/CommandCatalog.h>
#include <TrelvoCli/commandline/CommandLine.h>
#include <TrelvoCli/commands/ConfigureCommand.h>
#include <TrelvoCli/commands/DumpCommand.h>
#include <TrelvoCli/commands/FindCommand.h>
#include <TrelvoCli/commands/HistoryCommand.h>
#include <TrelvoCli/commands/PollCommand.h>
#include <TrelvoCli/commands/PortsCommand.h>
#include <TrelvoCli/commands/ScanCommand.h>
#include <TrelvoCli/commands/TraceCommand.h>
#include <TrelvoCli/commands/UpgradeDbCommand.h>
#include <TrelvoCli/output/JournalPriorities.h>
#include <TrelvoVersion.h>
#include <iostream>
#include <kesto/KProcessArguments.h>
#include <kesto/KPsql.h>
#include <map>
#include <string_view>

using namespace trelvocli;

namespace {

// The passwords of --db and --mqtt are the program's own once parsed: other users no longer
// see them in the argument list.
void hidePasswords(const CommandLine& args)
{
    for (const std::string& target : args.values("db"))
        for (const auto& [offset, length] : kesto::KPsql::passwordPlaces(target))
            kesto::KProcessArguments::blank(target, offset, length);
    std::string error;
    // A broker text that BrokerAddress::parse refuses is skipped here and its error text goes
    // unused; only addresses that parse have a password place to blank.
    for (const std::string& broker : args.values("mqtt"))
        if (const auto address = trelvo::BrokerAddress::parse(broker, error))
            kesto::KProcessArguments::blank(broker, address->passwordPlace.first,
                                            address->passwordPlace.second);
}

} // namespace

int main(int argc, char** argv)
{
    kesto::KProcessArguments::remember(argc, argv);
    // Only a lone --version is answered here, before any parsing; with other arguments beside it,
    // the text goes to CommandLine::parse like any other.
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        std::cout << "trelvo-cli " << TRELVO_VERSION << '\n';
        return toInt(ExitCode::Success);
    }
    JournalPriorities::install();
    CommandLine args;
    if (!args.parse(std::vector<std::string>(argv + 1, argv + argc))) {
        std::cerr << "trelvo-cli: " << args.error() << '\n';
        // The usage line is shown only when parsing got as far as naming a command.
        if (args.command() != nullptr)
            std::cerr << CommandCatalog::usageLine(*args.command());
        std::cerr << "Try 'trelvo-cli --help'.\n";
        return toInt(ExitCode::Usage);
    }
    // This runs after a successful parse and before help or any command runs, so the blanking
    // covers every later path.
    hidePasswords(args);
    if (args.helpRequested()) {
        std::cout << (args.command() ? CommandCatalog::commandHelp(*args.command())
                                     : CommandCatalog::programHelp());
        return toInt(ExitCode::Success);
    }
    static const std::map<std::string, ExitCode (*)(CommandLine&)> commands = {
        {"ports", &PortsCommand::run}, {"scan", &ScanCommand::run},
        {"poll", &PollCommand::run},   {"configure", &ConfigureCommand::run},
        {"dump", &DumpCommand::run},   {"history", &HistoryCommand::run},
        {"find", &FindCommand::run},   {"upgrade-db", &UpgradeDbCommand::run},
        {"trace", &TraceCommand::run},
    };
    return toInt(commands.at(args.command()->name)(args));
}
