#pragma once

#include <Trelvo/feeds/MetricsSnapshot.h>
#include <Trelvo/feeds/PlantFeed.h>
#include <mutex>
#include <string>

namespace trelvo {

// The state a metrics endpoint shows. The line's thread records each event by copying a few
// values under a short lock; a scrape copies the whole and formats the copy outside the lock,
// so the line never waits for the text.
class MetricsRegistry : public PlantFeed
{
public:
    explicit MetricsRegistry(std::string station);

    void linesOpen() override {}
    void unitReported(const UnitReading& reading) override;
    void unitSilent(const std::string& port, unsigned int unit, const UnitLink& link) override;
    void lineSearched(const std::string& port, unsigned int units) override;
    void passEnded(const std::string& port, std::chrono::duration<double> took) override;
    void lineUp(const std::string& port, bool up) override;
    void storeState(const StoreState& state) override;
    bool ending(std::chrono::steady_clock::time_point deadline) override;

    MetricsSnapshot snapshot() const;
    // The exposition text of a snapshot.
    static std::string render(const MetricsSnapshot& snapshot);
    std::string scrape() const { return render(snapshot()); }

private:
    // The line of that port, added at its first event; the caller holds the lock.
    MetricsSnapshot::Line& line(const std::string& port);
    MetricsSnapshot::Unit& unit(const std::string& port, unsigned int unit);

    mutable std::mutex mutex_;
    MetricsSnapshot state_;
};

} // namespace trelvo
