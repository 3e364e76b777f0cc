// The metrics page as a scraper reads it: escaped labels, families declared before their
// samples, histograms counted up, counters that survive a search, and promtool's approval.
#include "PrometheusTools.h"

#include <Trelvo/feeds/MetricsRegistry.h>
#include <Trelvo/feeds/MetricsText.h>
#include <gtest/gtest.h>
#include <set>
#include <sstream>

using trelvo::MetricsRegistry;
using trelvo::MetricsText;

namespace {

const std::string hostileStation = "hall \"B\"\\north\nwing";
const std::string stationLabel = R"(station="hall \"B\"\\north\nwing")";
const std::string port = "/dev/ttyUSB0";

std::string unitSeries(const std::string& name, unsigned int unit, const std::string& extra = "")
{
    return name + "{" + stationLabel + ",port=\"" + port + "\",unit=\"" + std::to_string(unit) +
           "\"" + (extra.empty() ? "" : "," + extra) + "}";
}

std::string lineSeries(const std::string& name, const std::string& extra = "")
{
    return name + "{" + stationLabel + ",port=\"" + port + "\"" +
           (extra.empty() ? "" : "," + extra) + "}";
}

trelvo::UnitReading reading(unsigned int unit, int base, const UnitLink& link)
{
    trelvo::UnitReading r;
    r.station = hostileStation;
    r.port = port;
    r.unit = unit;
    r.configuration = {3, 50, 12, 116};
    r.sensors = {base, base + 1, base + 2, base + 3};
    r.averages = {base + 10, base + 11, base + 12, base + 13};
    r.link = link;
    return r;
}

UnitLink link(bool online, unsigned int answers, unsigned int retries, unsigned int timeOuts)
{
    UnitLink l;
    l.online = online;
    l.answers = answers;
    l.retries = retries;
    l.timeOuts = timeOuts;
    if (online)
        l.lastSeen = std::chrono::steady_clock::now();
    return l;
}

// The page of a line of two units and a store, after a search that started the link counts
// again.
std::string filledPage()
{
    MetricsRegistry registry(hostileStation);
    registry.lineSearched(port, 2);
    registry.lineUp(port, true);
    registry.unitReported(reading(1, 100, link(true, 5, 1, 0)));
    registry.unitReported(reading(2, -7, link(true, 4, 0, 0)));
    registry.unitSilent(port, 2, link(false, 4, 3, 1));
    for (const double seconds : {0.03, 0.25, 0.3, 70.0})
        registry.passEnded(port, std::chrono::duration<double>(seconds));
    // Searched again: the link's counts start from zero, the page's go on.
    registry.lineSearched(port, 1);
    registry.unitReported(reading(1, 200, link(true, 2, 0, 0)));
    registry.storeState({41, 3, true, false, true});
    return registry.scrape();
}

} // namespace

TEST(MetricsText, LabelValuesAreEscaped)
{
    const struct
    {
        std::string value;
        std::string expected;
    } cases[] = {
        {"plain", R"(port="plain")"},
        {R"(C:\dev)", R"(port="C:\\dev")"},
        {R"(say "hi")", R"(port="say \"hi\"")"},
        {"two\nlines", R"(port="two\nlines")"},
        {"\\\"\n", R"(port="\\\"\n")"},
        {"", R"(port="")"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MetricsText::label("port", c.value), c.expected) << c.value;

    MetricsText help;
    help.family("x_total", "counter", "back\\slash and\nnewline, \"quotes\" kept");
    EXPECT_EQ(help.text(), "# HELP x_total back\\\\slash and\\nnewline, \"quotes\" kept\n"
                           "# TYPE x_total counter\n");
}

TEST(MetricsText, ARegistryShowsWhatTheLineTold)
{
    const std::string page = filledPage();
    const std::map<std::string, double> samples = metricsSamples(page);
    const struct
    {
        std::string series;
        double value;
    } expected[] = {
        {unitSeries("trelvo_unit_sensor", 1, "sensor=\"0\""), 200},
        {unitSeries("trelvo_unit_sensor", 1, "sensor=\"3\""), 203},
        {unitSeries("trelvo_unit_sensor_average", 1, "sensor=\"2\""), 212},
        {unitSeries("trelvo_unit_inertia", 1), 3},
        {unitSeries("trelvo_unit_threshold", 1), 50},
        {unitSeries("trelvo_unit_pulse_length_seconds", 1), 77e-6},
        {unitSeries("trelvo_unit_pulse_length_ticks", 1), 12},
        {unitSeries("trelvo_unit_dead_time_seconds", 1), 749e-6},
        {unitSeries("trelvo_unit_dead_time_ticks", 1), 116},
        {unitSeries("trelvo_unit_online", 1), 1},
        // 5 before the search and 2 after it.
        {unitSeries("trelvo_unit_answers_total", 1), 7},
        {unitSeries("trelvo_unit_retries_total", 1), 1},
        {unitSeries("trelvo_unit_timeouts_total", 1), 0},
        {lineSeries("trelvo_line_up"), 1},
        {lineSeries("trelvo_line_units"), 1},
        {lineSeries("trelvo_line_passes_total"), 4},
        {lineSeries("trelvo_line_pass_duration_seconds_bucket", "le=\"0.05\""), 1},
        {lineSeries("trelvo_line_pass_duration_seconds_bucket", "le=\"0.25\""), 2},
        {lineSeries("trelvo_line_pass_duration_seconds_bucket", "le=\"0.5\""), 3},
        {lineSeries("trelvo_line_pass_duration_seconds_bucket", "le=\"60\""), 3},
        {lineSeries("trelvo_line_pass_duration_seconds_bucket", "le=\"+Inf\""), 4},
        {lineSeries("trelvo_line_pass_duration_seconds_count"), 4},
        {lineSeries("trelvo_line_pass_duration_seconds_sum"), 70.58},
        {"trelvo_readings_kept_total{" + stationLabel + "}", 41},
        {"trelvo_spool_readings{" + stationLabel + "}", 3},
        {"trelvo_database_up{" + stationLabel + "}", 0},
        {"trelvo_broker_up{" + stationLabel + "}", 1},
    };
    for (const auto& e : expected) {
        const auto found = samples.find(e.series);
        ASSERT_NE(found, samples.end()) << e.series << "\n" << page;
        EXPECT_DOUBLE_EQ(found->second, e.value) << e.series;
    }
    EXPECT_EQ(samples.count(unitSeries("trelvo_unit_online", 2)), 0u)
        << "unit 2 left the page when the search no longer found it";
    ASSERT_EQ(samples.count(unitSeries("trelvo_unit_last_seen_age_seconds", 1)), 1u);
    EXPECT_GE(samples.at(unitSeries("trelvo_unit_last_seen_age_seconds", 1)), 0);

    // Every sample follows its family's HELP and TYPE, and a family's samples stay together.
    std::set<std::string> declared;
    std::set<std::string> finished;
    std::string current;
    std::istringstream lines(page);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("# TYPE ", 0) == 0) {
            finished.insert(current);
            current = line.substr(7, line.find(' ', 7) - 7);
            EXPECT_TRUE(declared.insert(current).second) << "declared twice: " << line;
        } else if (line.front() != '#') {
            EXPECT_EQ(line.rfind(current, 0), 0u) << "outside its family: " << line;
        }
    }
    const std::optional<std::string> complaints = promtoolComplaints(page);
    if (!complaints)
        GTEST_SKIP() << "promtool is not installed; the page was not linted";
    EXPECT_EQ(*complaints, "") << page;
}

TEST(MetricsText, AStoreIsShownOnlyWithADatabaseAndABrokerOnlyWithOne)
{
    MetricsRegistry registry("s");
    registry.storeState({0, 0, false, false, std::nullopt});
    registry.passEnded("p", std::chrono::duration<double>(1));
    const std::string page = registry.scrape();
    for (const char* absent : {"trelvo_readings_kept_total", "trelvo_spool_readings",
                               "trelvo_database_up", "trelvo_broker_up", "trelvo_line_up{"})
        EXPECT_EQ(page.find(absent), std::string::npos) << absent << "\n" << page;
    EXPECT_NE(page.find("trelvo_line_passes_total{station=\"s\",port=\"p\"} 1\n"),
              std::string::npos)
        << page;
}

// A cut bus leaves the device and its last search as they were: the line is down once every
// unit has stayed silent three times in a row, and up again with the first answer. Reports
// carry no time of their own (as UnitReading::fromReceiver makes them), yet every unit that
// answered has an age.
TEST(MetricsText, ALineIsDownOnceEveryUnitStayedSilentThreePasses)
{
    MetricsRegistry registry(hostileStation);
    registry.lineSearched(port, 2);
    registry.lineUp(port, true);
    UnitLink answered = link(true, 1, 0, 0);
    answered.lastSeen.reset();
    registry.unitReported(reading(1, 100, answered));
    registry.unitReported(reading(2, 200, answered));
    const UnitLink silent = link(false, 1, 2, 1);
    struct Step
    {
        const char* what;
        std::vector<unsigned int> silentUnits;
        std::vector<unsigned int> reportingUnits;
        bool searched;
        double up;
        double answering;
    };
    const Step steps[] = {
        {"both answered", {}, {}, false, 1, 2},
        {"two silent passes", {1, 2, 1, 2}, {}, false, 1, 0},
        {"unit 1 a third time", {1}, {}, false, 1, 0},
        {"unit 2 a third time", {2}, {}, false, 0, 0},
        {"a fourth pass", {1, 2}, {}, false, 0, 0},
        {"unit 1 answers", {}, {1}, false, 1, 1},
        {"three silent passes again", {1, 2, 1, 2, 1, 2}, {}, false, 0, 0},
        {"a search finds them", {}, {}, true, 1, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        for (const unsigned int unit : step.silentUnits)
            registry.unitSilent(port, unit, silent);
        for (const unsigned int unit : step.reportingUnits)
            registry.unitReported(reading(unit, 100, answered));
        if (step.searched)
            registry.lineSearched(port, 2);
        const std::map<std::string, double> samples = metricsSamples(registry.scrape());
        EXPECT_EQ(samples.at(lineSeries("trelvo_line_up")), step.up);
        EXPECT_EQ(samples.at(lineSeries("trelvo_line_answering_units")), step.answering);
        EXPECT_EQ(samples.at(lineSeries("trelvo_line_units")), 2);
        for (const unsigned int unit : {1u, 2u})
            EXPECT_GE(samples.at(unitSeries("trelvo_unit_last_seen_age_seconds", unit)), 0) << unit;
    }
}
