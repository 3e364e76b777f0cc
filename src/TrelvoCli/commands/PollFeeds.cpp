#include <TrelvoCli/commands/PollFeeds.h>
#include <TrelvoCli/commands/PollMqtt.h>

namespace trelvocli {

ExitCode PollFeeds::open(CommandLine& args, const std::string& station,
                         const std::vector<std::string>& /*ports*/)
{
    return PollMqtt::open(args, station, feeds_);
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
    for (const auto& feed : feeds_)
        feed->storeState(state);
}

void PollFeeds::ending(std::chrono::steady_clock::time_point deadline)
{
    for (const auto& feed : feeds_)
        feed->ending(deadline);
}

} // namespace trelvocli
