/*
 * Gives poll its outside feeds as one PlantFeed. PollFeeds forwards each event to every feed in
 * feeds_, in the order they were opened: the metrics feed first, then those PollMqtt::open adds.
 * storeState() adds the broker state that the MQTT feed reports through a callback into brokerUp_.
 * ending() asks every feed to end by one deadline.
 */
#include <Trelvo/feeds/MetricsFeed.h>
#include <Trelvo/feeds/Utf8Text.h>
#include <TrelvoCli/commands/PollFeeds.h>
#include <TrelvoCli/commands/PollMqtt.h>
#include <TrelvoCli/terminal/TerminalText.h>
#include <iostream>

namespace trelvocli {

namespace {

// --metrics [ADDRESS:]PORT: the endpoint is served before the line is used, so that a port
// taken by another program costs no polling.
ExitCode openMetrics(const std::optional<std::string>& metrics, const std::string& station,
                     std::vector<std::unique_ptr<trelvo::PlantFeed>>& feeds)
{
    // Without --metrics no feed is added.
    if (!metrics)
        return ExitCode::Success;
    const std::string& given = *metrics;
    const std::optional<kesto::KSocketAddress> address = kesto::KSocketAddress::parse(given);
    if (!address) {
        std::cerr << "trelvo-cli: --metrics " << TerminalText::escaped(given)
                  << " is not [ADDRESS:]PORT (a numeric address, [::1] for IPv6, a port "
                     "1-65535)\n";
        return ExitCode::Usage;
    }
    // A label value that is not UTF-8 makes the whole page unreadable to Prometheus.
    if (!trelvo::Utf8Text::isValid(station)) {
        std::cerr << "trelvo-cli: --metrics: the station name \"" << TerminalText::escaped(station)
                  << "\" is a label value and is not UTF-8 text; name the station with --station\n";
        return ExitCode::Usage;
    }
    std::string error;
    auto feed = trelvo::MetricsFeed::open(station, *address, error);
    if (!feed) {
        std::cerr << "trelvo-cli: cannot serve metrics on " << address->text() << ": "
                  << TerminalText::escaped(error) << '\n';
        return ExitCode::OutputUnwritable;
    }
    feeds.push_back(std::move(feed));
    return ExitCode::Success;
}

} // namespace

ExitCode PollFeeds::open(const PollOptions& options)
{
    // A metrics failure returns before MQTT is tried. MQTT is opened only when asked for and when
    // metrics succeeded or was not asked for.
    const ExitCode metrics = openMetrics(options.metrics, options.station, feeds_);
    if (metrics != ExitCode::Success || !options.mqtt)
        return metrics;
    // The callback writes brokerUp_, which stays empty until the broker feed first reports.
    return PollMqtt::open(*options.mqtt, options.station, options.ports, feeds_,
                          [this](bool up) { brokerUp_ = up; });
}

void PollFeeds::linesOpen()
{
    for (const auto& feed : feeds_)
        feed->linesOpen();
}

void PollFeeds::unitReported(const trelvo::UnitReading& reading)
{
    for (const auto& feed : feeds_)
        feed->unitReported(reading);
}

void PollFeeds::unitSilent(const std::string& port, unsigned int unit, const UnitLink& link)
{
    for (const auto& feed : feeds_)
        feed->unitSilent(port, unit, link);
}

void PollFeeds::lineSearched(const std::string& port, unsigned int units)
{
    for (const auto& feed : feeds_)
        feed->lineSearched(port, units);
}

void PollFeeds::passEnded(const std::string& port, std::chrono::duration<double> took)
{
    for (const auto& feed : feeds_)
        feed->passEnded(port, took);
}

void PollFeeds::lineUp(const std::string& port, bool up)
{
    for (const auto& feed : feeds_)
        feed->lineUp(port, up);
}

void PollFeeds::storeState(const trelvo::StoreState& state)
{
    trelvo::StoreState told = state;
    // The caller's brokerUp is replaced; without --mqtt it is left empty.
    told.brokerUp = brokerUp_;
    for (const auto& feed : feeds_)
        feed->storeState(told);
}

bool PollFeeds::ending(std::chrono::steady_clock::time_point deadline)
{
    bool allEnded = true;
    for (const auto& feed : feeds_)
        allEnded = feed->ending(deadline) && allEnded;
    return allEnded;
}

} // namespace trelvocli
