/*
 * Probes the machine's serial devices for receivers and prints one table row per device with its
 * other names and its result. With --link N it points the comN alias in the data folder at the
 * single line that answered. TRELVO_DEVICE_DIR moves the device folders the probe searches. The
 * alias is written under a staged name and renamed over the old one, so the switch happens in one
 * step, and an entry there that is no alias is left alone. Without --link the exit is success when
 * any line answered.
 */
#include <Trelvo/line/LineFinder.h>
#include <TrelvoCli/commands/FindCommand.h>
#include <TrelvoCli/terminal/TerminalText.h>
#include <TrelvoCli/terminal/TextTable.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <kesto/KLineUrl.h>
#include <kesto/KPortName.h>
#include <kesto/KSystemUtil.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trelvocli {

using trelvo::DeviceFolders;
using trelvo::LineFinder;
using trelvo::ProbedLine;

namespace {

// Probe timeout in milliseconds when --timeout is not given; a given --timeout must be 1 to 60000.
constexpr long long defaultTimeout = 1000;

// The machine's device folders; TRELVO_DEVICE_DIR stands in for /dev (its serial/by-id too).
DeviceFolders deviceFolders()
{
    DeviceFolders folders;
    // An empty variable counts as unset and keeps the default folders.
    if (const char* devices = std::getenv("TRELVO_DEVICE_DIR"); devices != nullptr && *devices) {
        folders.devices = devices;
        folders.stableNames = folders.devices + "/serial/by-id";
    }
    folders.aliases = kesto::KSystemUtil::machineDataDirectory();
    return folders;
}

std::string otherNames(const ProbedLine& line)
{
    std::string names;
    for (const std::string& name : line.stableNames)
        names += (names.empty() ? "" : " ") + name;
    for (const int alias : line.aliases)
        names += (names.empty() ? "" : " ") +
                 kesto::KPortName::comName(static_cast<unsigned int>(alias));
    return names.empty() ? "-" : names;
}

std::string result(const ProbedLine& line)
{
    switch (line.state) {
    case ProbedLine::State::Answered:
        return std::to_string(line.units) + (line.units == 1 ? " unit" : " units");
    case ProbedLine::State::Silent:
        return "no answer";
    case ProbedLine::State::Busy:
        return "busy: " + line.reason;
    case ProbedLine::State::Forbidden:
        return "forbidden: " + line.reason;
    case ProbedLine::State::Unusable:
        // Unusable falls through to the return after the switch, which also covers any value
        // outside the listed states.
        break;
    }
    return "unusable: " + line.reason;
}

// Writes the alias at staged: a link to a device, or a file holding a network line's URL.
bool writeAlias(const std::string& staged, const std::string& target)
{
    // Anything that does not look like a URL becomes a symbolic link to that path.
    if (!kesto::KLineUrl::looksLikeUrl(target))
        return ::symlink(target.c_str(), staged.c_str()) == 0;
    std::ofstream file(staged);
    file << target << '\n';
    file.close();
    // close() flushes, so the stream state afterwards also catches a failed write, not just a
    // failed open.
    return static_cast<bool>(file);
}

// Points the alias comN of the data folder at target, replacing an older alias in one step.
bool storeAlias(int number, const std::string& target, std::string& error)
{
    const std::string folder = kesto::KSystemUtil::machineDataDirectory();
    const std::string path = folder + "/" + kesto::KPortName::aliasName(number);
    // The pid suffix keeps two runs at once from sharing a staged name.
    const std::string staged = path + ".new-" + std::to_string(::getpid());
    struct stat existing
    {};
    // A non-link entry from which aliasUrl reads no URL is not treated as an alias and is kept.
    if (::lstat(path.c_str(), &existing) == 0 && !S_ISLNK(existing.st_mode) &&
        kesto::KPortName::aliasUrl(path).empty()) {
        error = path + " exists and is no alias; left alone";
        return false;
    }
    ::unlink(staged.c_str());
    if (!kesto::KSystemUtil::makeDirectory(folder) || !writeAlias(staged, target) ||
        ::rename(staged.c_str(), path.c_str()) != 0) {
        error = "cannot write " + path + ": " + std::strerror(errno) + "; " +
                kesto::KSystemUtil::dataDirectoryAdvice();
        ::unlink(staged.c_str());
        return false;
    }
    return true;
}

// Prints what each device gave and returns the lines on which receivers answered.
std::vector<const ProbedLine*> showLines(const std::vector<ProbedLine>& lines)
{
    TextTable table({"device", "other names", "result"});
    std::vector<const ProbedLine*> answered;
    for (const ProbedLine& probed : lines) {
        table.addRow({probed.device, otherNames(probed), result(probed)});
        if (probed.state == ProbedLine::State::Answered)
            answered.push_back(&probed);
    }
    if (lines.empty())
        std::cout << "No serial devices found.\n";
    else
        std::cout << table.render();
    return answered;
}

// --link N: the alias comN names the one line that answered.
ExitCode linkAnswered(unsigned int number, const std::vector<const ProbedLine*>& answered)
{
    const std::string alias = kesto::KPortName::comName(number);
    // No answering line and several both refuse; for example, two answering lines leave the alias
    // as it was and give Failure.
    if (answered.size() != 1) {
        std::cerr << "trelvo-cli: " << alias << " left unchanged: receivers answered on "
                  << answered.size()
                  << " lines, not on exactly one; check the cabling, or link a device from the "
                     "table by hand with 'ln -s'\n";
        return ExitCode::Failure;
    }
    const std::string& target = answered.front()->preferredName();
    std::string error;
    if (!storeAlias(static_cast<int>(number), target, error)) {
        std::cerr << "trelvo-cli: " << error << '\n';
        return ExitCode::OutputUnwritable;
    }
    std::cout << alias << " -> " << TerminalText::escaped(target) << '\n';
    return ExitCode::Success;
}

} // namespace

ExitCode FindCommand::run(CommandLine& args)
{
    // A missing --link becomes 0, meaning no alias; a given --link must be 1 to 255, so 0 cannot
    // be asked for.
    const auto timeout =
        args.has("timeout") ? args.integer("timeout", 1, 60000) : std::optional(defaultTimeout);
    const auto link = args.has("link") ? args.integer("link", 1, 255) : std::optional(0LL);
    if (!timeout || !link) {
        std::cerr << "trelvo-cli: " << args.error() << '\n';
        return ExitCode::Usage;
    }
    const std::vector<ProbedLine> lines =
        LineFinder(deviceFolders()).probe(std::chrono::milliseconds(*timeout));
    const std::vector<const ProbedLine*> answered = showLines(lines);
    if (*link == 0)
        return answered.empty() ? ExitCode::Failure : ExitCode::Success;
    return linkAnswered(static_cast<unsigned int>(*link), answered);
}

} // namespace trelvocli
