/*
 * Holds the help catalog: the option table, the commands with their option lists, required
 * options, repeatable options and per-command help overrides, and the exit codes, each built once
 * as a function-local static. Look-ups by name scan these tables in order and return null for an
 * unknown name. usageLine, programHelp and commandHelp assemble the --help text from them. An
 * option a command lists is shown only if the option table has an entry for it; any other name is
 * skipped without a message.
 */
#include <Trelvo/receiver/AdaptiveTimeout.h>
#include <Trelvo/receiver/Receiver.h>
#include <Trelvo/receiver/ReceiverRanges.h>
#include <Trelvo/receiver/ReceiverTicks.h>
#include <TrelvoCli/commandline/CommandCatalog.h>
#include <TrelvoCli/commandline/LinkArguments.h>
#include <algorithm>
#include <kesto/KSystemUtil.h>

namespace trelvocli {

namespace {

// Returns a range without its closing parenthesis: span(0, 100) gives "(0..100". Callers can then
// add more text, such as ", default 2)", before closing it.
std::string span(long long minimum, long long maximum)
{
    return "(" + std::to_string(minimum) + ".." + std::to_string(maximum);
}

// Closes the parenthesis for a ReceiverRange: a minimum of 1 and a maximum of 10 give "(1..10)".
std::string span(const ReceiverRange& range)
{
    return span(range.minimum, range.maximum) + ")";
}

const std::vector<OptionInfo>& allOptions()
{
    // tick is computed on every call, but only the first call's value is used, because the static
    // vector below is initialized once and keeps the text built then.
    const std::string tick = exactMicroseconds(1) + " us";
    // Each entry is the option name, its value name (empty for a flag) and its help text. A
    // newline inside the help starts a continuation line, which commandHelp indents under the help
    // column. Texts built from ranges and constants are fixed at the first call.
    static const std::vector<OptionInfo> all = {
        {"port", "P",
         "COMn (its alias comN in the data folder, else /dev/ttyS<n-1>), a\n"
         "device path, or a device server's tcp://HOST:PORT or rfc2217://HOST:PORT;\n"
         "default: the port stored in the settings file, else COM3"},
        {"passes", "N", "stop after N polling passes"},
        {"duration", "S", "stop after S seconds (decimals allowed)"},
        {"csv", "FILE|-",
         "write CSV lines with an ISO 8601 time stamp to FILE, or - for stdout;\n"
         "an existing non-empty FILE needs --append or --force"},
        {"append", "", "add to the existing --csv file (its header must match)"},
        {"pcap", "FILE",
         "write every frame on the lines into the pcapng FILE as it crosses, for\n"
         "Wireshark (one interface per port; an existing FILE is replaced)"},
        {"force", "", "replace an existing non-empty output file"},
        {"timeout", "MS",
         "milliseconds to wait for an answer " +
             span(LinkArguments::timeoutMinimum, LinkArguments::timeoutMaximum) +
             ");\ndefault: " + std::to_string(AdaptiveTimeout::slowestTimes) +
             " times the slowest recent answer, from " +
             std::to_string(AdaptiveTimeout::floorMilliseconds) + " to " +
             std::to_string(LinkArguments::defaultTimeout) + ", per line"},
        {"retries", "N",
         "ask again N times after a lost answer " +
             span(LinkArguments::retriesMinimum, LinkArguments::retriesMaximum) + ", default " +
             std::to_string(LinkArguments::defaultRetries) + ")"},
        {"inertia", "I", "inertia, configuration register 0 " + span(ReceiverRanges::inertia)},
        {"threshold", "T",
         "threshold, configuration register 1 " + span(ReceiverRanges::threshold)},
        {"pulse-length", "US",
         "output pulse length in microseconds " + span(ReceiverRanges::pulseLength) +
             ", register 2;\nsent as the nearest whole number of " + tick + " ticks"},
        {"dead-time", "US",
         "dead time in microseconds " + span(ReceiverRanges::deadTime) + ", register 3, in ticks"},
        {"pulse-ticks", "N",
         "output pulse length in ticks of " + tick + " " +
             span(ReceiverRanges::inTicks(ReceiverRanges::pulseLength))},
        {"dead-time-ticks", "N",
         "dead time in ticks of " + tick + " " +
             span(ReceiverRanges::inTicks(ReceiverRanges::deadTime))},
        {"from", "FILE", "take the four values from a 'dump --csv' FILE"},
        {"dry-run", "", "show what would be written, and to how many units; write nothing"},
        {"verbose", "", "print the receiver network's progress messages on stderr"},
        {"db", "TARGET",
         "an SQLite file, or a PostgreSQL server: a postgresql:// URI or\n"
         "'host=H dbname=D user=U'; keep its password in ~/.pgpass (or the\n"
         "file PGPASSFILE names), which other users cannot read: one written\n"
         "here is hidden from ps only once trelvo-cli has started"},
        {"station", "S", "only the readings of station S"},
        {"unit", "N", "only the readings of unit N"},
        {"since", "T", "only readings at or after T (UTC: 2026-12-17 or 2026-12-17T08:30)"},
        {"until", "T", "only readings before T (UTC)"},
        {"report", "FILE",
         "write the commissioning record to FILE: the summary, who, when and\n"
         "where, and per unit the configuration found before, the one read back\n"
         "after, pass or FAIL and why; FILE.html gives a page to print and sign,\n"
         "any other name CSV; an existing FILE needs --force"},
        {"operator", "NAME",
         "who commissions, named in the --report record (default: the login\n"
         "name)"},
        {"link", "N", "store the alias comN to the one line where receivers answered"},
        {"keep", "DAYS",
         "delete readings older than DAYS days of this station and port from the SQLite\n"
         "file of --db, about once an hour (not from a server, whose owner decides)"},
        {"reconnect", "",
         "when the device goes away (adapter pulled, cable cut), wait for it to come\n"
         "back under the same name and search the line again, as often as it happens"},
        {"metrics", "[ADDRESS:]PORT",
         "serve Prometheus metrics on http://ADDRESS:PORT/metrics (default address\n"
         "127.0.0.1; [::1]:PORT for IPv6, 0.0.0.0:PORT for every network)"},
        {"mqtt", "URL",
         "publish each unit's latest report and state to an MQTT broker:\n"
         "mqtt://[user[:password]@]host[:port][/prefix] (default port 1883, prefix\n"
         "trelvo), or mqtts:// for TLS (port 8883); a user without a password takes\n"
         "it from TRELVO_MQTT_PASSWORD, which other users cannot read"},
        {"mqtt-ca", "FILE", "the CA certificate of an mqtts:// broker (default: the system's)"},
        {"mqtt-discovery", "", "announce each unit's sensors to Home Assistant over --mqtt"},
        {"help", "", "show this help"},
    };
    return all;
}

// The exit codes as --help lists them, meanings indented under their first line.
std::string exitCodeText()
{
    // Lists the codes in table order, one per entry, with each meaning's continuation lines lined
    // up under its first line.
    std::string text = "Exit codes:\n";
    for (const ExitCodeInfo& info : CommandCatalog::exitCodes()) {
        std::string code = std::to_string(info.code);
        std::string meaning = info.meaning;
        // After each insertion the search resumes at at + 1, which is now the first inserted
        // space. The next newline found therefore lies past the inserted spaces, and no newline is
        // visited twice.
        for (std::size_t at = meaning.find('\n'); at != std::string::npos;
             at = meaning.find('\n', at + 1))
            meaning.insert(at + 1, std::string(7, ' '));
        // Right-aligns the code in five columns: code 2 gets four spaces and code 130 gets two.
        // The two spaces after the code start the meaning at column seven, which matches the
        // seven-space indent above.
        text += std::string(5 - code.size(), ' ') + code + "  " + meaning + "\n";
    }
    return text;
}

} // namespace

const std::vector<ExitCodeInfo>& CommandCatalog::exitCodes()
{
    // Pairs each numeric code with the meaning --help prints, in ascending order. The two-line
    // meanings rely on exitCodeText's indentation.
    static const std::vector<ExitCodeInfo> all = {
        {0, "success"},
        {1, "a unit did not answer or failed verification, or the line has no units"},
        {2, "usage error"},
        {3, "the port could not be opened"},
        {4, "the device went away while in use"},
        {5, "the output file or the --db database could not be written, or a reading\n"
            "for --db could not be kept (one still in the spool at the end is kept)"},
        {130, "interrupted before the work was done (Ctrl-C is the normal end of poll,\n"
              "which then exits with 0 or 1)"},
    };
    return all;
}

const std::vector<OptionInfo>& CommandCatalog::options()
{
    return allOptions();
}

// Gives the command table, built once on the first call; find's description takes receiverBaudRate
// at that moment.
const std::vector<CommandInfo>& CommandCatalog::commands()
{
    // Each entry holds the name, a one-line summary for the command list and the description for
    // the command's own help. Then come the options it accepts, in the order they are shown, and
    // the ones it requires. Optional last are per-command help texts that replace an option's
    // shared text, and the options that may be given more than once.
    static const std::vector<CommandInfo> all = {
        {"ports",
         "list serial devices and COMn aliases",
         "Lists this machine's serial devices (with their /dev/serial/by-id names), the COMn\n"
         "aliases of the data folder with their targets, and the stored port.",
         {"help"},
         {}},
        {"scan",
         "search the line and print the number of units",
         "Sends the search request and prints the number of receiver units on the line.",
         {"port", "timeout", "retries", "verbose", "help"},
         {}},
        {"poll",
         "poll the units continuously",
         "Searches the line, then reads every unit's sensors over and over: a live table\n"
         "(online state, last seen, answers, retries, time-outs per unit) or CSV lines, one\n"
         "per unit report. Runs until --passes or --duration is reached, or until Ctrl-C.\n"
         "Only answers that echo their request are used. A unit that stays silent is marked\n"
         "offline and the pass goes on; it is asked once per pass until it answers again.\n"
         "On a terminal each sensor's value shows its trend over the last readings. With\n"
         "--port given once per line, the lines are polled together, each at its own speed,\n"
         "the port shown in the table and in every CSV row; a line that fails is reported\n"
         "and the others go on. --db keeps every unit report in a database, each one kept\n"
         "before it is shown. With --reconnect a line whose device goes away waits for it\n"
         "and is searched again when it is back. --mqtt publishes each unit's latest report\n"
         "(JSON with the CSV's field names) and online state, retained, to\n"
         "<prefix>/<station>/<port>/<unit>, and the logger's own state to\n"
         "<prefix>/<station>/status; a broker that is away is waited for.",
         {"port", "passes", "duration", "csv", "append", "force", "pcap", "db", "station", "keep",
          "reconnect", "metrics", "mqtt", "mqtt-ca", "mqtt-discovery", "timeout", "retries",
          "verbose", "help"},
         {},
         {{"db", "keep every unit report in TARGET: an SQLite file (created if missing)\n"
                 "or a PostgreSQL server shared by many stations, as a postgresql://\n"
                 "URI or 'host=H dbname=D user=U'; its password belongs in ~/.pgpass\n"
                 "(or the file PGPASSFILE names): one written here is hidden from ps\n"
                 "only once trelvo-cli has started"},
          {"station", "the station name kept with every reading (default: the host name)"},
          {"port", "COMn, a device path or a URL (default: the stored port); give it once per\n"
                   "line to poll several lines at once, each at its own speed"}},
         {"port"}},
        {"trace",
         "poll the units and show every frame on the line",
         "Polls like poll and prints one line per frame on the wire: microseconds since the\n"
         "start and the time, the port, > for a request or < for an answer, the raw text\n"
         "(bytes a terminal would not print as \\xNN) and its meaning: unit, command,\n"
         "register, value and the answer's latency. A frame the line's strict check refuses\n"
         "is marked REFUSED with the reason: garbage between frames, a malformed frame, a bad\n"
         "check byte, lead byte 00, a wrong echo, a stale or a late answer; a frame that came\n"
         "split says how it was joined. At the end, per unit: answers, retries, time-outs and\n"
         "the latency's median, 95th percentile and maximum. --csv gives the same as CSV rows.",
         {"port", "passes", "duration", "csv", "append", "force", "pcap", "timeout", "retries",
          "verbose", "help"},
         {},
         {{"port", "COMn or a device path (default: the stored port); give it once per\n"
                   "line to trace several lines at once"}},
         {"port"}},
        {"configure",
         "write a configuration to every unit and verify it",
         "Writes inertia, threshold, pulse length and dead time to every unit, reads every\n"
         "unit's configuration back and prints pass or FAIL per unit, then a summary line.\n"
         "A unit that stays silent is left and the others are written; it fails with \"no\n"
         "answer\". Give the four values, times in microseconds or in ticks, or --from a\n"
         "file written by 'dump --csv'. With --report the units' configuration is read\n"
         "first, and the record of what each held before and after is written for the\n"
         "installation's files.",
         {"port", "inertia", "threshold", "pulse-length", "pulse-ticks", "dead-time",
          "dead-time-ticks", "from", "dry-run", "report", "force", "station", "operator", "timeout",
          "retries", "verbose", "help"},
         {},
         {{"station", "the station named in the --report record (default: the host name)"}}},
        {"dump",
         "print every unit's configuration registers",
         "Reads and prints every unit's configuration registers, for the installation's records.",
         {"port", "csv", "append", "force", "timeout", "retries", "verbose", "help"},
         {}},
        {"history",
         "print the unit reports kept in a database",
         "Reads back the unit reports that poll --db kept, oldest first: a text table, or CSV.",
         {"db", "station", "port", "unit", "since", "until", "csv", "help"},
         {"db"},
         {{"port", "only the readings of port P, named as when they were kept"}}},
        {"upgrade-db",
         "bring a readings table of an earlier version up to date",
         "Brings the readings table of --db up to date, as poll --db does at its start, in\n"
         "steps that each commit and are told on stderr: a table of millions of rows is\n"
         "upgraded before the logger starts, and a step cut short goes on at the next run.\n"
         "A table that is up to date is left as it is; a missing one is not made.",
         {"db", "help"},
         {"db"},
         {{"db", "the SQLite file or postgresql:// server whose table is brought up to date"}}},
        {"find",
         "find the serial lines where receivers answer",
         "Sends the search request at " + std::to_string(receiverBaudRate) +
             " baud to every serial device of this machine, all\n"
             "at once, and lists where receivers answer with the number of units. Devices that "
             "are\n"
             "busy or forbidden are listed with the reason. With --link N the alias comN is set "
             "to\n"
             "the line found (its /dev/serial/by-id name where there is one).",
         {"timeout", "link", "help"},
         {},
         {{"timeout", "milliseconds to wait for the answers of all devices, probed at once\n"
                      "(1..60000, default 1000)"}}},
    };
    return all;
}

// Searches by exact name, in table order. Returns a pointer into the static table that stays valid
// for the program's life, or null for an unknown command.
const CommandInfo* CommandCatalog::command(const std::string& name)
{
    const auto& all = commands();
    const auto found = std::find_if(all.begin(), all.end(),
                                    [&name](const CommandInfo& info) { return info.name == name; });
    return found == all.end() ? nullptr : &*found;
}

// Searches the full option table, so it finds an option whichever commands list it. The pointer
// stays valid for the program's life; an unknown name gives null.
const OptionInfo* CommandCatalog::option(const std::string& name)
{
    const auto& all = allOptions();
    const auto found = std::find_if(all.begin(), all.end(),
                                    [&name](const OptionInfo& info) { return info.name == name; });
    return found == all.end() ? nullptr : &*found;
}

std::string CommandCatalog::usageLine(const CommandInfo& info)
{
    // For scan this builds "usage: trelvo-cli scan [--port P] [--timeout MS] [--retries N]
    // [--verbose]": the options come in the command's order, and a flag has no value name.
    std::string line = "usage: trelvo-cli " + info.name;
    for (const std::string& name : info.options) {
        const OptionInfo* described = option(name);
        // help is left out of every usage line, and so is any name the option table lacks.
        if (name == "help" || described == nullptr)
            continue;
        const bool required =
            std::find(info.required.begin(), info.required.end(), name) != info.required.end();
        std::string word = "--" + name;
        if (!described->valueName.empty())
            word += " " + described->valueName;
        const bool repeatable = std::find(info.repeatable.begin(), info.repeatable.end(), name) !=
                                info.repeatable.end();
        // Required options appear bare and the others in brackets, and a repeatable one gets "..."
        // after it. poll's port becomes "[--port P]...", and history's db becomes " --db TARGET".
        line += (required ? " " + word : " [" + word + "]") + (repeatable ? "..." : "");
    }
    return line + "\n";
}

std::string CommandCatalog::programHelp()
{
    std::string text = "usage: trelvo-cli <command> [options]\n"
                       "       trelvo-cli <command> --help\n\n"
                       "The receiver network from a terminal.\n\nCommands:\n";
    // Lists the commands in table order, which is the order the overview shows them.
    for (const CommandInfo& info : commands()) {
        std::string name = info.name;
        // resize pads shorter names to 11 columns and would cut longer ones. The longest name
        // here, upgrade-db, has ten characters, so every summary starts in the same column.
        name.resize(11, ' ');
        text += "  " + name + info.summary + "\n";
    }
    // installedDataDirectory is called each time the help is built; $TRELVO_DATA_DIR is shown by
    // name, not by its value.
    text += "\nThe data folder is $TRELVO_DATA_DIR, else " +
            kesto::KSystemUtil::installedDataDirectory() +
            ";\nit holds the settings file settings.ovix and the comN port aliases.\n\n";
    return text + exitCodeText();
}

std::string CommandCatalog::commandHelp(const CommandInfo& info)
{
    // Starts with the same usage line that usageLine gives for errors, then the full description
    // and one line group per option.
    std::string text = usageLine(info) + "\n" + info.description + "\n\nOptions:\n";
    for (const std::string& name : info.options) {
        const OptionInfo* described = option(name);
        // An option name missing from the option table is skipped, just as usageLine skips it;
        // help, unlike in usageLine, is listed.
        if (described == nullptr)
            continue;
        std::string word = "--" + name;
        if (!described->valueName.empty())
            word += " " + described->valueName;
        // Pads the option word to at least 22 columns and always leaves two spaces after it:
        // "--port P" becomes 22 wide. With the two leading spaces, the help then starts at column
        // 24, which the continuation indent below matches. A longer word, such as "--metrics
        // [ADDRESS:]PORT", pushes that first help line further right.
        word.resize(std::max<std::size_t>(word.size() + 2, 22), ' ');
        std::string help = described->help;
        // A command's own text replaces the shared help for that option. Every override is
        // checked, so if one option were given twice the later text would win.
        for (const auto& [option, ownText] : info.ownHelp)
            if (option == name)
                help = ownText;
        // Indents each continuation line by 24 spaces to sit under the help column. The scan
        // resumes after the inserted newline, so the added spaces are never searched again for
        // newlines.
        for (std::size_t at = help.find('\n'); at != std::string::npos;
             at = help.find('\n', at + 1))
            help.insert(at + 1, std::string(24, ' '));
        text += "  " + word + help + "\n";
    }
    // Ends with the same exit-code table as the program help, so every command's help lists all
    // the codes.
    return text + "\n" + exitCodeText();
}

} // namespace trelvocli
