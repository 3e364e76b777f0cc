// trelvo-cli on lines behind a device server: a real ser2net on loopback ports in front of the
// simulated units' pseudo-terminal, over raw TCP and over Telnet COM port control, and small
// scripted servers for the faults ser2net does not make.
#include "CsvRows.h"
#include "CtrlC.h"
#include "HttpGet.h"
#include "LoopbackPort.h"
#include "MosquittoBroker.h"
#include "MqttSubscriber.h"
#include "PrometheusTools.h"
#include "RunCli.h"
#include "SimulatedLine.h"

#include <Eventually.h>
#include <ScriptedServer.h>
#include <Ser2netServer.h>
#include <TemporaryFolder.h>
#include <Trelvo/feeds/MqttTopics.h>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <kesto/KSerialPort.h>
#include <regex>
#include <thread>

namespace {

enum class Protocol
{
    RawTcp,
    Rfc2217,
};

std::string urlOf(const Ser2netServer& server, Protocol protocol)
{
    return protocol == Protocol::RawTcp ? server.rawUrl() : server.rfc2217Url();
}

std::size_t occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

struct CommandCase
{
    const char* name;
    std::vector<std::string> arguments; // "URL" stands for the server's URL
    std::function<void(const ChildRun&, SimulatedLine&)> check;
};

TEST(TrelvoCliNetworkLine, CommandsGiveTheSameResultsAsOnTheLocalDevice)
{
    const std::vector<CommandCase> cases = {
        {"scan",
         {"scan", "--port", "URL"},
         [](const ChildRun& run, SimulatedLine&) {
             EXPECT_EQ(run.out, "3\n");
         }},
        {"dump",
         {"dump", "--port", "URL"},
         [](const ChildRun& run, SimulatedLine&) {
             for (int unit = 1; unit <= 3; ++unit)
                 EXPECT_TRUE(std::regex_search(
                     run.out,
                     std::regex("\n" + std::to_string(unit) +
                                " +3 +50 +516 us \\(80 ticks\\) +4845 us \\(750 ticks\\)")))
                     << run.out;
         }},
        {"poll",
         {"poll", "--port", "URL", "--passes", "2"},
         [](const ChildRun& run, SimulatedLine&) {
             EXPECT_EQ(occurrences(run.out, "pass 2 at "), 1u);
             EXPECT_EQ(occurrences(run.out, "online"), 6u) << run.out;
             EXPECT_TRUE(
                 std::regex_search(run.out, std::regex("\n3 +online +[0-9]+ s ago +20 +0 +0 ")))
                 << run.out;
         }},
        {"configure",
         {"configure", "--port", "URL", "--inertia", "7", "--threshold", "120", "--pulse-length",
          "1000", "--dead-time", "5000"},
         [](const ChildRun& run, SimulatedLine& line) {
             EXPECT_NE(run.out.find("3 of 3 units pass"), std::string::npos) << run.out;
             ovixsim::DeviceModel& model = line.stoppedModel();
             for (unsigned int unit = 1; unit <= 3; ++unit) {
                 EXPECT_EQ(model.configRegister(unit, 0), 7);
                 EXPECT_EQ(model.configRegister(unit, 1), 120);
                 EXPECT_EQ(model.configRegister(unit, 2), 155);
                 EXPECT_EQ(model.configRegister(unit, 3), 774);
             }
         }},
    };
    for (const Protocol protocol : {Protocol::RawTcp, Protocol::Rfc2217}) {
        for (const CommandCase& c : cases) {
            SimulatedLine line(3);
            Ser2netServer server(line.device());
            const std::string url = urlOf(server, protocol);
            SCOPED_TRACE(std::string(c.name) + " over " + url);
            std::vector<std::string> arguments = c.arguments;
            std::replace(arguments.begin(), arguments.end(), std::string("URL"), url);
            const ChildRun run = runCli(arguments);
            ASSERT_FALSE(run.hung);
            EXPECT_EQ(run.exitCode, 0) << run.err;
            c.check(run, line);
        }
    }
}

// What a logger and a commissioning tell the outside about a network line, read back there:
// the reading log's rows, the broker's retained reports, the metrics page and the commissioning
// record all hold the line's readings under its URL.
TEST(TrelvoCliNetworkLine, LoggerFeedsAndTheCommissioningRecordNameTheLineByItsUrl)
{
    const std::string station = "north";
    MosquittoBroker broker;
    struct Case
    {
        const char* name;
        // "URL" stands for the server's URL, "FILE" for a file in a fresh folder, "PORT" for a
        // free loopback port.
        std::vector<std::string> arguments;
        // Looks at the outside while poll runs and ends it; none: the command ends by itself.
        std::function<void(const std::string& url, unsigned short port)> whileRunning;
        std::function<void(const std::string& url, const std::string& file)> check;
    };
    const std::vector<Case> cases = {
        {"poll --db",
         {"poll", "--port", "URL", "--station", station, "--passes", "2", "--db", "FILE"},
         {},
         [&](const std::string& url, const std::string& file) {
             const ChildRun history = runCli({"history", "--db", file, "--csv", "-"});
             ASSERT_EQ(history.exitCode, 0) << history.err;
             const std::vector<CsvRow> rows = csvRows(history.out);
             ASSERT_EQ(rows.size(), 7u) << history.out;
             for (std::size_t i = 1; i < rows.size(); ++i) {
                 EXPECT_EQ(rows[i][1], station);
                 EXPECT_EQ(rows[i][2], url);
             }
         }},
        {"poll --mqtt",
         {"poll", "--port", "URL", "--station", station, "--passes", "2", "--mqtt",
          "mqtt://127.0.0.1:" + std::to_string(broker.port()) + "/plant"},
         {},
         [&](const std::string& url, const std::string&) {
             MqttSubscriber subscriber(broker.port());
             const std::string base =
                 "plant/" + station + "/" + trelvo::MqttTopics::portLevel(url) + "/";
             ASSERT_TRUE(eventually([&] {
                 return subscriber.latest(base + "3") && subscriber.latest(base + "3/online");
             }));
             for (int unit = 1; unit <= 3; ++unit) {
                 const std::string topic = base + std::to_string(unit);
                 EXPECT_NE(subscriber.latest(topic).value_or("").find("\"port\":\"" + url + "\""),
                           std::string::npos)
                     << topic;
                 EXPECT_EQ(subscriber.latest(topic + "/online"), "true") << topic;
             }
         }},
        {"poll --metrics",
         {"poll", "--port", "URL", "--station", station, "--duration", "60", "--csv", "-",
          "--metrics", "PORT"},
         [&](const std::string& url, unsigned short port) {
             const std::string page = "http://127.0.0.1:" + std::to_string(port) + "/metrics";
             const std::string line = "{station=\"" + station + "\",port=\"" + url + "\"}";
             std::map<std::string, double> samples;
             EXPECT_TRUE(eventually([&] {
                 samples = metricsSamples(httpGet(page).body);
                 return samples["trelvo_unit_answers_total{station=\"" + station + "\",port=\"" +
                                url + "\",unit=\"3\"}"] >= 2;
             })) << httpGet(page).body;
             EXPECT_EQ(samples["trelvo_line_up" + line], 1);
             EXPECT_EQ(samples["trelvo_line_units" + line], 3);
         },
         {}},
        {"configure --report",
         {"configure", "--port", "URL", "--station", station, "--inertia", "7", "--threshold",
          "120", "--pulse-ticks", "155", "--dead-time-ticks", "774", "--report", "FILE"},
         {},
         [&](const std::string& url, const std::string& file) {
             const std::vector<CsvRow> rows = csvRows(fileText(file));
             ASSERT_EQ(rows.size(), 4u) << fileText(file);
             const auto column = std::find(rows[0].begin(), rows[0].end(), "port");
             ASSERT_NE(column, rows[0].end()) << fileText(file);
             for (std::size_t i = 1; i < rows.size(); ++i) {
                 EXPECT_EQ(rows[i][static_cast<std::size_t>(column - rows[0].begin())], url);
                 EXPECT_EQ(rows[i][rows[i].size() - 3], "pass");
             }
         }},
    };
    if (!curlInstalled())
        GTEST_SKIP() << "curl is not installed";
    for (const Protocol protocol : {Protocol::RawTcp, Protocol::Rfc2217}) {
        for (const Case& c : cases) {
            SimulatedLine line(3);
            Ser2netServer server(line.device());
            const TemporaryFolder folder;
            LoopbackPort free;
            const unsigned short port = free.port();
            free.release();
            const std::string url = urlOf(server, protocol);
            SCOPED_TRACE(std::string(c.name) + " over " + url);
            std::vector<std::string> arguments = c.arguments;
            std::replace(arguments.begin(), arguments.end(), std::string("URL"), url);
            std::replace(arguments.begin(), arguments.end(), std::string("FILE"),
                         folder.file("out"));
            std::replace(arguments.begin(), arguments.end(), std::string("PORT"),
                         std::to_string(port));
            bool looked = false;
            const ChildRun run = runCli(arguments, [&](pid_t child, const std::string& out) {
                // Every unit has reported once: the line is up and polled.
                if (!c.whileRunning || looked || std::count(out.begin(), out.end(), '\n') < 4)
                    return;
                looked = true;
                c.whileRunning(url, port);
                ::kill(child, SIGINT);
            });
            ASSERT_FALSE(run.hung);
            EXPECT_EQ(run.exitCode, 0) << run.err;
            EXPECT_EQ(looked, static_cast<bool>(c.whileRunning));
            if (c.check)
                c.check(url, folder.file("out"));
        }
    }
}

// The window reaches a network line through its COM number alone: the alias file holds the URL.
TEST(TrelvoCliNetworkLine, AnAliasFileHoldingAUrlIsAPortAndPortsListsIt)
{
    SimulatedLine line(2);
    Ser2netServer server(line.device());
    std::ofstream(line.dataFolder() + "/com5") << "  " << server.rfc2217Url() << " \n";
    const ChildRun scan = runCli({"scan", "--port", "COM5"});
    EXPECT_EQ(scan.exitCode, 0) << scan.err;
    EXPECT_EQ(scan.out, "2\n");
    const ChildRun ports = runCli({"ports"});
    EXPECT_EQ(ports.exitCode, 0) << ports.err;
    EXPECT_NE(ports.out.find("\n  COM5 -> " + server.rfc2217Url() + "\n"), std::string::npos)
        << ports.out;
    // The alias and its URL are one line, named by its server.
    const ChildRun twice = runCli({"poll", "--port", "COM5", "--port", server.rfc2217Url()});
    EXPECT_EQ(twice.exitCode, 2);
    EXPECT_EQ(twice.err, "trelvo-cli: --port " + server.rfc2217Url() +
                             " names a line given before (" + server.rfc2217Url().substr(10) +
                             ")\n");
}

// find probes a network alias like a device, and links another alias to it as a URL file.
TEST(TrelvoCliNetworkLine, FindProbesANetworkAliasAndLinksToItsUrl)
{
    SimulatedLine line(2);
    Ser2netServer server(line.device());
    const TemporaryFolder noDevices;
    ::setenv("TRELVO_DEVICE_DIR", noDevices.path().c_str(), 1);
    std::ofstream(line.dataFolder() + "/com5") << server.rawUrl() << '\n';
    const ChildRun run = runCli({"find", "--link", "6"});
    ::unsetenv("TRELVO_DEVICE_DIR");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(std::regex_search(run.out, std::regex("\n" + server.rawUrl() + " +COM5 +")))
        << run.out;
    EXPECT_NE(run.out.find("COM6 -> " + server.rawUrl() + "\n"), std::string::npos) << run.out;
    EXPECT_EQ(fileText(line.dataFolder() + "/com6"), server.rawUrl() + "\n");
}

TEST(TrelvoCliNetworkLine, PortsThatDoNotOpenExitAsALocalDeviceWouldWithTheServerAndWhy)
{
    SimulatedLine line(1);
    Ser2netServer server(line.device());
    // The line's one client, as another program on another machine would hold it.
    kesto::KSerialPort holder;
    holder.setPortName(server.rawUrl());
    holder.setBaudRate(19200);
    ASSERT_GT(holder.open(), 0) << holder.lastError();
    const LoopbackPort unused;
    const std::string nothing = "tcp://127.0.0.1:" + std::to_string(unused.port());
    struct Case
    {
        std::string port;
        int exitCode;
        std::string message;
    };
    const std::vector<Case> cases = {
        {server.rawUrl(), 3,
         "trelvo-cli: cannot open " + server.rawUrl() + ": in use by another program\n"},
        {nothing, 3,
         "trelvo-cli: cannot open " + nothing + ": " + nothing.substr(6) +
             " refused the connection (nothing listens there)\n"},
        {"rfc2217://trelvo-test-host.invalid:2217", 3,
         "trelvo-cli: cannot open rfc2217://trelvo-test-host.invalid:2217: the host "
         "trelvo-test-host.invalid is not known ("},
        {"tcp://operator:secret@127.0.0.1:4001", 2,
         "trelvo-cli: 'tcp://operator:secret@127.0.0.1:4001' is no port name: a port name holds "
         "no user or password (the line has no log-in)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        const ChildRun run = runCli({"scan", "--port", c.port});
        ASSERT_FALSE(run.hung);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.err.substr(0, c.message.size()), c.message);
    }
}

TEST(TrelvoCliNetworkLine, AServerThatNeverAnswersIsASilentLine)
{
    ScriptedServer silent([](int client) {
        char request[64];
        while (ScriptedServer::awaitBytes(client) &&
               ::recv(client, request, sizeof request, 0) > 0) {
        }
    });
    SimulatedLine folder(1);
    const ChildRun run = runCli({"scan", "--port", silent.url("tcp")});
    ASSERT_FALSE(run.hung);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(
        run.err.rfind("trelvo-cli: no answer to the search on " + silent.url("tcp") + ": ", 0), 0u)
        << run.err;
}

TEST(TrelvoCliNetworkLine, AConnectionResetMidAnswerEndsTheLineAsLost)
{
    ScriptedServer breaking([](int client) {
        char request[64];
        if (ScriptedServer::awaitBytes(client))
            ::recv(client, request, sizeof request, 0);
        ::send(client, ":0", 2, MSG_NOSIGNAL);
        ScriptedServer::reset(client);
    });
    SimulatedLine folder(1);
    const std::string url = breaking.url("tcp");
    const ChildRun run = runCli({"scan", "--port", url});
    ASSERT_FALSE(run.hung);
    EXPECT_EQ(run.exitCode, 4) << run.err;
    EXPECT_EQ(run.err, "trelvo-cli: the line went away (" + url + "): the connection to " +
                           url.substr(6) +
                           " was lost (Connection reset by peer); check the device server and "
                           "the network, then run the command again\n");
}

// The server goes away under a running logger and comes back: the line waits, connects again
// and is searched again, and no answer is taken for another register's.
TEST(TrelvoCliNetworkLine, PollingResumesAfterTheServerIsKilledAndRestarted)
{
    for (const Protocol protocol : {Protocol::RawTcp, Protocol::Rfc2217}) {
        SimulatedLine line(3);
        Ser2netServer server(line.device());
        const std::string url = urlOf(server, protocol);
        SCOPED_TRACE(url);
        std::size_t rowsWhenKilled = 0;
        CtrlC ctrlC;
        const ChildRun run =
            runCli({"poll", "--port", url, "--csv", "-", "--reconnect"},
                   [&](pid_t child, const std::string& out) {
                       const auto rows =
                           static_cast<std::size_t>(std::count(out.begin(), out.end(), '\n'));
                       if (rowsWhenKilled == 0 && rows >= 7) {
                           rowsWhenKilled = rows;
                           server.kill();
                           server.start();
                       } else if (rowsWhenKilled > 0 && rows >= rowsWhenKilled + 6) {
                           ctrlC.press(child);
                       }
                   });
        ASSERT_FALSE(run.hung) << run.err;
        EXPECT_EQ(run.exitCode, 0) << run.err;
        // The loss is told with the server and the reason (a close or a reset, as it falls).
        const std::string endpoint = url.substr(url.find("://") + 3);
        const std::string lost = "trelvo-cli: the line went away (" + url + "): ";
        const std::size_t lostAt = run.err.find(lost);
        ASSERT_NE(lostAt, std::string::npos) << run.err;
        const std::string reason =
            run.err.substr(lostAt + lost.size(), run.err.find('\n', lostAt) - lostAt - lost.size());
        EXPECT_TRUE(reason ==
                        endpoint + " closed the connection; waiting for " + url + " to come back" ||
                    reason.rfind("the connection to " + endpoint + " was lost (", 0) == 0)
            << reason;
        EXPECT_NE(reason.find("; waiting for " + url + " to come back"), std::string::npos)
            << reason;
        EXPECT_NE(run.err.find(url + " is back (connected to " + endpoint +
                               "); searching the line again\n"),
                  std::string::npos)
            << run.err;
        const std::vector<CsvRow> rows = csvRows(run.out);
        ASSERT_GE(rows.size(), rowsWhenKilled + 6);
        ASSERT_EQ(CsvRow(rows[0].begin() + 4, rows[0].begin() + 7),
                  CsvRow({"unit", "inertia", "threshold"}));
        for (std::size_t i = 1; i < rows.size(); ++i) {
            SCOPED_TRACE(run.out);
            ASSERT_EQ(rows[i].size(), rows[0].size());
            // Unit, inertia and threshold: the configuration registers, read at every search,
            // hold the factory values.
            EXPECT_TRUE(rows[i][4] == "1" || rows[i][4] == "2" || rows[i][4] == "3");
            EXPECT_EQ(rows[i][5], "3");
            EXPECT_EQ(rows[i][6], "50");
        }
    }
}

// A server still away at the first try is tried again within seconds, not left for good: a
// stand-in on its port takes the first try and hangs up, and only then is the server started
// again.
TEST(TrelvoCliNetworkLine, AServerStillAwayAtTheFirstTryIsTriedAgain)
{
    SimulatedLine line(2);
    Ser2netServer server(line.device());
    const std::string url = server.rfc2217Url();
    std::atomic<bool> killed{false};
    std::atomic<bool> triedInVain{false};
    std::thread standIn([&] {
        if (!eventually([&] { return killed.load(); }, std::chrono::seconds(60)))
            return;
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int reuse = 1;
        ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port =
            htons(static_cast<unsigned short>(std::stoi(url.substr(url.rfind(':') + 1))));
        pollfd waiting{listener, POLLIN, 0};
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(listener, 1) == 0 && ::poll(&waiting, 1, 30000) == 1) {
            const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            ScriptedServer::reset(client);
            ::close(client);
            triedInVain = true;
        }
        ::close(listener);
        // A server that does not come back leaves the logger waiting: the run hangs and fails.
        try {
            server.start();
        } catch (const std::exception&) {
        }
    });
    std::size_t rowsWhenKilled = 0;
    CtrlC ctrlC;
    const ChildRun run =
        runCli({"poll", "--port", url, "--csv", "-", "--reconnect"}, [&](pid_t child,
                                                                         const std::string& out) {
            const auto rows = static_cast<std::size_t>(std::count(out.begin(), out.end(), '\n'));
            if (!killed && rows >= 3) {
                rowsWhenKilled = rows;
                server.kill();
                killed = true;
            } else if (killed && rows >= rowsWhenKilled + 4) {
                ctrlC.press(child);
            }
        });
    standIn.join();
    ASSERT_FALSE(run.hung) << run.err;
    EXPECT_TRUE(triedInVain);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find(url + " is back (connected to " + url.substr(url.find("://") + 3) +
                           "); searching the line again\n"),
              std::string::npos)
        << run.err;
}

} // namespace
