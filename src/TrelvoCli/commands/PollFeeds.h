#pragma once

#include <Trelvo/feeds/PlantFeed.h>
#include <TrelvoCli/commandline/ExitCode.h>
#include <TrelvoCli/commandline/PollOptions.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace trelvocli {

// poll's feeds to the plant's own systems (--mqtt, --metrics): each event of the run goes to
// every feed asked for. Without any it does nothing.
class PollFeeds : public trelvo::PlantFeed
{
public:
    // Starts the feeds asked for, for this station and these ports. Usage for a malformed
    // option, OutputUnwritable when a feed cannot start; the reason is on stderr.
    PollFeeds() = default;
    // The broker feed tells this object of its state, so it stays where it was made.
    PollFeeds(const PollFeeds&) = delete;
    PollFeeds& operator=(const PollFeeds&) = delete;

    ExitCode open(const PollOptions& options);
    // No feed was asked for.
    bool empty() const { return feeds_.empty(); }

    void linesOpen() override;
    void unitReported(const trelvo::UnitReading& reading) override;
    void unitSilent(const std::string& port, unsigned int unit, const UnitLink& link) override;
    void lineSearched(const std::string& port, unsigned int units) override;
    void passEnded(const std::string& port, std::chrono::duration<double> took) override;
    void lineUp(const std::string& port, bool up) override;
    void storeState(const trelvo::StoreState& state) override;
    bool ending(std::chrono::steady_clock::time_point deadline) override;

private:
    std::vector<std::unique_ptr<trelvo::PlantFeed>> feeds_;
    // With --mqtt: whether the broker is connected, as its feed last told.
    std::optional<bool> brokerUp_;
};

} // namespace trelvocli
