// poll --metrics as a scraper sees it: curl and a real Prometheus server read the units of a
// simulated line while it is polled, and a silent line, a taken port and a mistyped address are
// told the way a monitoring system needs.
#include "BackgroundRun.h"
#include "CsvRows.h"
#include "Eventually.h"
#include "HttpGet.h"
#include "LoopbackPort.h"
#include "PrometheusTools.h"
#include "RunCli.h"
#include "SimulatedLine.h"
#include "SlowAttacker.h"
#include "TemporaryFolder.h"

#include <Trelvo/readings/ReadingFields.h>
#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <set>

namespace {

const std::string station = "hall \"7\"";
const std::string stationLabel = R"(station="hall \"7\"")";

struct Endpoint
{
    std::string host;
    unsigned short port;

    std::string address() const { return host + ":" + std::to_string(port); }
    std::string url(const std::string& path) const { return "http://" + address() + path; }
    std::map<std::string, double> samples() const
    {
        const HttpReply reply = httpGet(url("/metrics"));
        return reply.status == 200 ? metricsSamples(reply.body) : std::map<std::string, double>{};
    }
};

std::string unitSeries(const std::string& name, const SimulatedLine& line, unsigned int unit,
                       const std::string& extra = "")
{
    return name + "{" + stationLabel + ",port=\"" + line.device() + "\",unit=\"" +
           std::to_string(unit) + "\"" + (extra.empty() ? "" : "," + extra) + "}";
}

std::string lineSeries(const std::string& name, const SimulatedLine& line)
{
    return name + "{" + stationLabel + ",port=\"" + line.device() + "\"}";
}

double valueOr(const std::map<std::string, double>& samples, const std::string& series,
               double fallback)
{
    const auto found = samples.find(series);
    return found == samples.end() ? fallback : found->second;
}

// The series that only grow: counters, and a histogram's buckets and count.
bool onlyGrows(const std::string& series)
{
    static const std::regex growing(R"(^[a-z_]+(_total|_bucket|_count)\{.*)");
    return std::regex_match(series, growing);
}

// A Prometheus server of the test's own, scraping target every second.
class PrometheusServer
{
public:
    explicit PrometheusServer(unsigned short target)
    {
        const std::string config = folder_.file("prometheus.yml");
        std::ofstream(config) << "global:\n  scrape_interval: 1s\n"
                                 "scrape_configs:\n  - job_name: trelvo\n"
                                 "    static_configs:\n      - targets: ['127.0.0.1:"
                              << target << "']\n";
        api_.release();
        run_ = std::make_unique<BackgroundRun>(
            "/bin/sh",
            std::vector<std::string>{
                "-c", "echo started; exec prometheus \"$@\"", "sh", "--config.file=" + config,
                "--storage.tsdb.path=" + folder_.file("data"),
                "--web.listen-address=127.0.0.1:" + std::to_string(api_.port())},
            120);
    }

    static bool installed()
    {
        return ChildRun::run("/bin/sh", {"-c", "command -v prometheus"}, {}, 10).exitCode == 0;
    }

    // The value of query's first series, if Prometheus has one.
    std::optional<double> query(const std::string& query) const
    {
        const ChildRun curl =
            ChildRun::run("curl",
                          {"-sS", "--max-time", "5", "-G", "--data-urlencode", "query=" + query,
                           "http://127.0.0.1:" + std::to_string(api_.port()) + "/api/v1/query"},
                          {}, 10);
        static const std::regex value(R"re("value":\[[0-9.e+]+,"([^"]+)"\])re");
        std::smatch match;
        if (!std::regex_search(curl.out, match, value))
            return std::nullopt;
        return std::stod(match[1]);
    }

private:
    TemporaryFolder folder_;
    LoopbackPort api_;
    std::unique_ptr<BackgroundRun> run_;
};

} // namespace

TEST(TrelvoCliMetrics, ScrapesFollowThePolledLine)
{
    if (!curlInstalled())
        GTEST_SKIP() << "curl is not installed";
    SimulatedLine line(3);
    LoopbackPort free;
    const Endpoint endpoint{"127.0.0.1", free.port()};
    free.release();
    BackgroundRun poll(TRELVO_CLI_PATH,
                       {"poll", "--port", line.device(), "--station", station, "--csv", "-",
                        "--metrics", std::to_string(endpoint.port), "--duration", "60"},
                       90, SIGINT);
    std::unique_ptr<PrometheusServer> prometheus;
    if (PrometheusServer::installed())
        prometheus = std::make_unique<PrometheusServer>(endpoint.port);

    // Every unit answered twice: the first page to compare with.
    std::map<std::string, double> before;
    ASSERT_TRUE(eventually([&] {
        before = endpoint.samples();
        return valueOr(before, unitSeries("trelvo_unit_answers_total", line, 3), 0) >= 2;
    })) << "no page with unit 3's answers";
    const HttpReply page = httpGet(endpoint.url("/metrics"));
    EXPECT_EQ(page.contentType, "text/plain; version=0.0.4; charset=utf-8");
    EXPECT_EQ(valueOr(before, lineSeries("trelvo_line_up", line), -1), 1);
    EXPECT_EQ(valueOr(before, lineSeries("trelvo_line_units", line), -1), 3);
    EXPECT_EQ(valueOr(before, unitSeries("trelvo_unit_online", line, 2), -1), 1);
    EXPECT_EQ(valueOr(before, lineSeries("trelvo_line_answering_units", line), -1), 3);
    // Units that answer have an age too, so that staleness can be alerted on before it is an
    // outage.
    for (unsigned int unit = 1; unit <= 3; ++unit) {
        const double age =
            valueOr(before, unitSeries("trelvo_unit_last_seen_age_seconds", line, unit), -1);
        EXPECT_GE(age, 0) << unit;
        EXPECT_LT(age, 30) << unit;
    }
    const std::optional<std::string> complaints = promtoolComplaints(page.body);
    if (complaints) {
        EXPECT_EQ(*complaints, "") << page.body;
    }

    const HttpReply home = httpGet(endpoint.url("/"));
    EXPECT_EQ(home.status, 200);
    EXPECT_NE(home.body.find("href=\"/metrics\""), std::string::npos) << home.body;
    EXPECT_EQ(httpGet(endpoint.url("/metrics/other")).status, 404);

    // The line falls silent: every unit goes offline, and nothing counted goes back.
    line.stoppedModel().faults().silent = true;
    line.simulator().start();
    std::map<std::string, double> after;
    ASSERT_TRUE(eventually([&] {
        after = endpoint.samples();
        for (unsigned int unit = 1; unit <= 3; ++unit)
            if (valueOr(after, unitSeries("trelvo_unit_online", line, unit), -1) != 0)
                return false;
        return true;
    })) << "the units stayed online";
    for (const auto& [series, value] : before)
        if (onlyGrows(series)) {
            EXPECT_GE(valueOr(after, series, -1), value) << series;
        }
    EXPECT_GT(valueOr(after, unitSeries("trelvo_unit_timeouts_total", line, 1), 0), 0);
    EXPECT_GT(valueOr(after, unitSeries("trelvo_unit_last_seen_age_seconds", line, 1), -1), 0);
    EXPECT_EQ(valueOr(after, lineSeries("trelvo_line_answering_units", line), -1), 0);
    // A cut bus: the device stays, its search was answered, but after three silent passes the
    // line is down all the same.
    ASSERT_TRUE(eventually(
        [&] {
            after = endpoint.samples();
            return valueOr(after, lineSeries("trelvo_line_up", line), -1) == 0;
        },
        std::chrono::seconds(60)))
        << "the silent line stayed up";
    EXPECT_EQ(valueOr(after, lineSeries("trelvo_line_units", line), -1), 3);

    // Prometheus stores what the page shows.
    const std::string sensor = unitSeries("trelvo_unit_sensor", line, 2, "sensor=\"0\"");
    if (prometheus) {
        std::optional<double> stored;
        EXPECT_TRUE(eventually(
            [&] {
                stored = prometheus->query(R"(trelvo_unit_sensor{unit="2",sensor="0"})");
                return stored == after.at(sensor);
            },
            std::chrono::seconds(40)))
            << "Prometheus holds " << stored.value_or(-1) << " for " << sensor;
        EXPECT_TRUE(eventually([&] { return prometheus->query("trelvo_line_up") == 0.0; },
                               std::chrono::seconds(40)))
            << "Prometheus never saw the line down";
        std::optional<double> age;
        EXPECT_TRUE(eventually(
            [&] {
                age = prometheus->query(R"(trelvo_unit_last_seen_age_seconds{unit="3"})");
                return age && *age > 0;
            },
            std::chrono::seconds(40)))
            << "Prometheus holds no age of unit 3";
    }

    // The page holds each unit's last report, as the CSV rows show it (a silent unit's rows
    // leave the values empty).
    const ChildRun run = poll.finish();
    ASSERT_FALSE(run.hung) << run.err;
    EXPECT_EQ(run.exitCode, 1) << "silent units are a failure of the run\n" << run.err;
    const std::vector<CsvRow> rows = csvRows(run.out);
    ASSERT_FALSE(rows.empty());
    const CsvRow& header = rows.front();
    const auto column = [&header](const std::string& name) {
        return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) -
                                        header.begin());
    };
    // Each register's gauge, named after its field, a time in seconds; every register of a
    // report has one.
    const std::map<std::string, std::pair<std::string, double>> registerGauges = {
        {"inertia", {"trelvo_unit_inertia", 1}},
        {"threshold", {"trelvo_unit_threshold", 1}},
        {"pulseLengthUs", {"trelvo_unit_pulse_length_seconds", 1e-6}},
        {"pulseLengthTicks", {"trelvo_unit_pulse_length_ticks", 1}},
        {"deadTimeUs", {"trelvo_unit_dead_time_seconds", 1e-6}},
        {"deadTimeTicks", {"trelvo_unit_dead_time_ticks", 1}}};
    std::set<std::string> registers;
    for (const auto& field : trelvo::ReadingFields::all())
        if (field.role == trelvo::ReadingFields::Role::Configuration)
            registers.insert(field.name);
    std::set<std::string> gauged;
    for (const auto& gauge : registerGauges)
        gauged.insert(gauge.first);
    EXPECT_EQ(gauged, registers);
    for (unsigned int unit = 1; unit <= 3; ++unit) {
        const auto last = std::find_if(rows.rbegin(), rows.rend(), [&](const CsvRow& row) {
            return row.size() == header.size() && row[column("unit")] == std::to_string(unit) &&
                   !row[column("sensor0")].empty();
        });
        ASSERT_NE(last, rows.rend()) << unit;
        for (unsigned int index = 0; index < 4; ++index) {
            const std::string sensorName = "sensor" + std::to_string(index);
            const std::string sensorLabel = "sensor=\"" + std::to_string(index) + "\"";
            EXPECT_EQ(valueOr(after, unitSeries("trelvo_unit_sensor", line, unit, sensorLabel), -1),
                      std::stod((*last)[column(sensorName)]))
                << unit;
            EXPECT_EQ(valueOr(after,
                              unitSeries("trelvo_unit_sensor_average", line, unit, sensorLabel),
                              -1),
                      std::stod((*last)[column(sensorName + "avg")]))
                << unit;
        }
        for (const auto& [field, gauge] : registerGauges)
            EXPECT_DOUBLE_EQ(valueOr(after, unitSeries(gauge.first, line, unit), -1),
                             std::stod((*last)[column(field)]) * gauge.second)
                << unit << " " << field;
    }
    if (!prometheus)
        GTEST_SKIP() << "prometheus is not installed: the page was not read back through it";
}

// On the IPv4 and, where the machine has it, the IPv6 loopback.
TEST(TrelvoCliMetrics, AnUnansweredSearchShowsTheLineDown)
{
    if (!curlInstalled())
        GTEST_SKIP() << "curl is not installed";
    ovixsim::Faults silent;
    silent.silent = true;
    SimulatedLine line(2, silent);
    std::vector<std::string> hosts = {"127.0.0.1"};
    if (std::ifstream("/proc/net/if_inet6").good())
        hosts.push_back("[::1]");
    for (const std::string& host : hosts) {
        LoopbackPort free;
        const Endpoint endpoint{host, free.port()};
        free.release();
        BackgroundRun poll(TRELVO_CLI_PATH,
                           {"poll", "--port", line.device(), "--station", station, "--metrics",
                            endpoint.address(), "--duration", "60"},
                           90, SIGINT);
        std::map<std::string, double> samples;
        EXPECT_TRUE(eventually([&] {
            samples = endpoint.samples();
            return samples.count(lineSeries("trelvo_line_up", line)) > 0;
        })) << "the line was never told on "
            << host;
        EXPECT_EQ(valueOr(samples, lineSeries("trelvo_line_up", line), -1), 0) << host;
        EXPECT_EQ(valueOr(samples, lineSeries("trelvo_line_units", line), -1), 0) << host;
        EXPECT_EQ(valueOr(samples, unitSeries("trelvo_unit_online", line, 1), -1), -1)
            << "no unit of an unanswered line is shown";
        const ChildRun run = poll.finish();
        EXPECT_EQ(run.exitCode, 1) << "an unanswered search is a failure of the run\n" << run.err;
    }
}

TEST(TrelvoCliMetrics, AnEndpointThatCannotBeServedStopsBeforeTheLine)
{
    SimulatedLine line(2);
    LoopbackPort taken;
    taken.listen();
    const std::string port = std::to_string(taken.port());
    const ChildRun inUse =
        runCli({"poll", "--port", line.device(), "--metrics", port, "--passes", "1"});
    EXPECT_EQ(inUse.exitCode, 5) << inUse.err;
    EXPECT_NE(inUse.err.find("cannot serve metrics on 127.0.0.1:" + port + ": "), std::string::npos)
        << inUse.err;
    EXPECT_EQ(inUse.out.find("pass 1"), std::string::npos) << "the line was polled\n" << inUse.out;

    for (const std::string malformed :
         {"abc", "0", "65536", "9101x", "127.0.0.1:", "localhost:9101", "::1:9101", "[::1]9101"}) {
        const ChildRun run =
            runCli({"poll", "--port", line.device(), "--metrics", malformed, "--passes", "1"});
        EXPECT_EQ(run.exitCode, 2) << malformed << ": " << run.err;
        EXPECT_NE(run.err.find("--metrics " + malformed + " is not [ADDRESS:]PORT"),
                  std::string::npos)
            << run.err;
    }

    // A label value that is not UTF-8 would make the whole page unreadable.
    const ChildRun notUtf8 = runCli({"poll", "--port", line.device(), "--station", "hall\xff",
                                     "--metrics", port, "--passes", "1"});
    EXPECT_EQ(notUtf8.exitCode, 2) << notUtf8.err;
    EXPECT_NE(notUtf8.err.find("--metrics: the station name \"hall\\xff\" is a label value and "
                               "is not UTF-8 text; name the station with --station\n"),
              std::string::npos)
        << notUtf8.err;
}

// 1,100 connections from one host, each a request held open with a header line every 4 s,
// against a logger with 256 descriptors: that host gets a few places, every other scraper is
// still answered and the line goes on. A limit too low for the server at all stops the start.
TEST(TrelvoCliMetrics, ASlowFloodFromOneHostLeavesScrapesAnswered)
{
    if (!curlInstalled())
        GTEST_SKIP() << "curl is not installed";
    SimulatedLine line(2);
    LoopbackPort free;
    const Endpoint endpoint{"127.0.0.1", free.port()};
    free.release();
    BackgroundRun poll("prlimit",
                       {"--nofile=256:256", TRELVO_CLI_PATH, "poll", "--port", line.device(),
                        "--station", station, "--metrics", std::to_string(endpoint.port),
                        "--duration", "60"},
                       90, SIGINT);
    const std::string passes = lineSeries("trelvo_line_passes_total", line);
    std::map<std::string, double> samples;
    ASSERT_TRUE(eventually([&] {
        samples = endpoint.samples();
        return valueOr(samples, passes, 0) >= 1;
    })) << "the endpoint never showed a pass";

    const SlowAttacker attacker(endpoint.port, 1100);
    // One round of header lines has gone out: the held connections are all still open.
    ASSERT_TRUE(eventually([&] { return attacker.held() > 0; }, std::chrono::seconds(10)));
    const double passesBefore = valueOr(endpoint.samples(), passes, -1);
    for (int scrape = 0; scrape < 5; ++scrape) {
        const HttpReply reply = httpGet(endpoint.url("/metrics"));
        EXPECT_EQ(reply.status, 200) << "scrape " << scrape;
    }
    EXPECT_TRUE(eventually([&] { return valueOr(endpoint.samples(), passes, -1) > passesBefore; }))
        << "the line stopped under the flood";
    const ChildRun run = poll.finish();
    EXPECT_FALSE(run.hung) << run.err;
    EXPECT_EQ(run.exitCode, 0) << run.err;

    const ChildRun starved =
        ChildRun::run("prlimit",
                      {"--nofile=64:64", TRELVO_CLI_PATH, "poll", "--port", line.device(),
                       "--metrics", std::to_string(endpoint.port), "--passes", "1"},
                      {}, 30);
    EXPECT_EQ(starved.exitCode, 5) << starved.err;
    EXPECT_NE(starved.err.find(" file descriptors are free under the limit of 64 (RLIMIT_NOFILE)"),
              std::string::npos)
        << starved.err;
    EXPECT_EQ(starved.out.find("pass 1"), std::string::npos) << "the line was polled";
}
