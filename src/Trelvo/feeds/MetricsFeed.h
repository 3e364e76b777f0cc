#pragma once

#include <Trelvo/feeds/MetricsRegistry.h>
#include <Trelvo/feeds/MetricsServer.h>
#include <kesto/KSocketAddress.h>
#include <memory>
#include <string>

namespace trelvo {

// The metrics endpoint of a running logger: the events go into a registry, which the server's
// thread formats at each scrape.
class MetricsFeed : public PlantFeed
{
public:
    // Serving on address, or nothing with the reason in error.
    static std::unique_ptr<MetricsFeed>
    open(const std::string& station, const kesto::KSocketAddress& address, std::string& error);

    void linesOpen() override {}
    void unitReported(const UnitReading& reading) override { registry_.unitReported(reading); }
    void unitSilent(const std::string& port, unsigned int unit, const UnitLink& link) override
    {
        registry_.unitSilent(port, unit, link);
    }
    void lineSearched(const std::string& port, unsigned int units) override
    {
        registry_.lineSearched(port, units);
    }
    void passEnded(const std::string& port, std::chrono::duration<double> took) override
    {
        registry_.passEnded(port, took);
    }
    void lineUp(const std::string& port, bool up) override { registry_.lineUp(port, up); }
    void storeState(const StoreState& state) override { registry_.storeState(state); }
    // Stops serving: a scrape under way is finished first, which takes milliseconds.
    bool ending(std::chrono::steady_clock::time_point deadline) override;

private:
    explicit MetricsFeed(const std::string& station);

    MetricsRegistry registry_;
    MetricsServer server_;
};

} // namespace trelvo
