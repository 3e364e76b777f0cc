#include <Trelvo/readings/ReadingDatabase.h>
#include <TrelvoCli/commands/UpgradeDbCommand.h>
#include <iostream>

namespace trelvocli {

ExitCode UpgradeDbCommand::run(CommandLine& args)
{
    const std::string target = args.value("db");
    const std::string shown = trelvo::ReadingDatabase::displayName(target);
    trelvo::ReadingDatabase database;
    std::string error;
    // Read first: a target without readings is not made here, where a mistyped name would
    // leave an empty database behind.
    if (!database.open(target, false, error)) {
        std::cerr << "trelvo-cli: " << error << '\n';
        return ExitCode::OutputUnwritable;
    }
    database.close();
    database.setProgress(
        [](const std::string& step) { std::cerr << "trelvo-cli: " << step << '\n'; });
    if (!database.open(target, true, error)) {
        std::cerr << "trelvo-cli: cannot bring the readings table in " << shown
                  << " up to date: " << error << '\n';
        return ExitCode::OutputUnwritable;
    }
    std::cout << "The readings table in " << shown << " is up to date.\n";
    return ExitCode::Success;
}

} // namespace trelvocli
