// The monitoring examples shipped in the package: promtool accepts the alert rules and their
// unit tests pass, and the Grafana dashboard is JSON that asks only for metrics poll serves.
#include "ChildRun.h"

#include <Trelvo/feeds/MetricsRegistry.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>

namespace {

const std::string alerts = TRELVO_SOURCE_DIR "/packaging/monitoring/trelvo-alerts.yml";
const std::string alertTests = TRELVO_SOURCE_DIR "/tests/packaging/trelvo-alerts-test.yml";
const std::string dashboard = TRELVO_SOURCE_DIR "/packaging/monitoring/trelvo-dashboard.json";

bool installed(const std::string& program)
{
    return ChildRun::run("/bin/sh", {"-c", "command -v " + program}, {}, 10).exitCode == 0;
}

std::string fileText(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every series name a scraper can meet: the families of a page where every kind of event
// happened, and a histogram's _bucket, _sum and _count.
std::set<std::string> servedNames()
{
    trelvo::MetricsRegistry registry("north");
    trelvo::UnitReading reading;
    reading.port = "/dev/ttyUSB0";
    reading.unit = 1;
    reading.link.online = true;
    reading.link.lastSeen = std::chrono::steady_clock::now();
    registry.lineSearched(reading.port, 1);
    registry.lineUp(reading.port, true);
    registry.unitReported(reading);
    registry.passEnded(reading.port, std::chrono::seconds(1));
    registry.storeState({1, 0, true, true, true});
    std::set<std::string> names;
    std::istringstream page(registry.scrape());
    for (std::string line; std::getline(page, line);) {
        std::istringstream words(line);
        std::string hash, keyword, name, type;
        if (!(words >> hash >> keyword >> name >> type) || keyword != "TYPE")
            continue;
        names.insert(name);
        if (type == "histogram")
            for (const char* suffix : {"_bucket", "_sum", "_count"})
                names.insert(name + suffix);
    }
    return names;
}

} // namespace

TEST(MonitoringExamples, AlertRulesPassPromtool)
{
    if (!installed("promtool"))
        GTEST_SKIP() << "promtool is not installed";
    const ChildRun check = ChildRun::run("promtool", {"check", "rules", alerts}, {}, 30);
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    // The rules' own tests: each alert fires when it should and not before.
    const ChildRun test = ChildRun::run("promtool", {"test", "rules", alertTests}, {}, 30);
    EXPECT_EQ(test.exitCode, 0) << test.out << test.err;
    EXPECT_NE(test.out.find("SUCCESS"), std::string::npos) << test.out << test.err;
}

TEST(MonitoringExamples, ExamplesNameOnlyServedMetrics)
{
    const std::set<std::string> served = servedNames();
    ASSERT_GT(served.size(), 15u);
    const std::regex metric("trelvo_[a-z_]+");
    for (const std::string& file : {alerts, dashboard}) {
        const std::string text = fileText(file);
        ASSERT_FALSE(text.empty()) << file;
        std::size_t named = 0;
        for (auto found = std::sregex_iterator(text.begin(), text.end(), metric);
             found != std::sregex_iterator(); ++found, ++named)
            EXPECT_EQ(served.count(found->str()), 1u) << found->str() << " in " << file;
        EXPECT_GT(named, 3u) << file;
    }
    if (!installed("python3"))
        GTEST_SKIP() << "python3 is not installed: the dashboard's JSON was not parsed";
    const ChildRun parse =
        ChildRun::run("python3",
                      {"-c",
                       "import json, sys; d = json.load(open(sys.argv[1])); "
                       "assert d['panels'] and all('targets' in p for p in d['panels'])\n"
                       // File provisioning fills in no import inputs: every data source is
                       // one of the dashboard's own data source variables.
                       "sources = {v['name']: v['query'] for v in d['templating']['list'] "
                       "if v['type'] == 'datasource'}\n"
                       "assert '__inputs' not in d and '${DS_' not in open(sys.argv[1]).read()\n"
                       "for p in d['panels'] + d['templating']['list']:\n"
                       "    s = p.get('datasource')\n"
                       "    if s: assert sources.get(s['uid'][2:-1]) == s['type'], p.get('title')",
                       dashboard},
                      {}, 30);
    EXPECT_EQ(parse.exitCode, 0) << parse.err;
}
