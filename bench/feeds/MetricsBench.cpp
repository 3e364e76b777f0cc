// What poll --metrics costs. Run by hand:
//   build/<dir>/bench/feeds/metrics-bench [UNITS] [PASSES] [ROUNDS]
//  - Pass time of poll with --metrics, scraped ten times a second, against without, side by
//    side on one paced ovix-sim line (goal: at most 1.02); and the same with the endpoint under
//    a slow flood of 1,100 connections, each sending a header line every 4 s (goal: the same).
//  - A scrape of 8 lines x 255 units: the page from the registry against a fixed page of the
//    same size from the same server, the copy the line may wait for, and a line event's cost.
#include "BenchChild.h"
#include "HttpFetch.h"
#include "IsoStamp.h"
#include "LoopbackPort.h"
#include "SlowAttacker.h"

#include <Trelvo/feeds/MetricsRegistry.h>
#include <Trelvo/feeds/MetricsServer.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr double passGoal = 1.02;
constexpr auto scrapeEvery = std::chrono::milliseconds(100);

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

template <typename Work> double medianMilliseconds(int times, Work work)
{
    std::vector<double> took;
    for (int i = 0; i < times; ++i) {
        const auto start = Clock::now();
        work();
        took.push_back(millisecondsSince(start));
    }
    std::nth_element(took.begin(), took.begin() + times / 2, took.end());
    return took[static_cast<std::size_t>(times / 2)];
}

enum class Served
{
    None,
    Scraped,
    // Scraped while a slow flood holds what it can of the endpoint.
    ScrapedUnderFlood
};

constexpr std::size_t floodConnections = 1100;

// Milliseconds per later pass of poll on device (a pass ends with the last unit's report);
// with metrics, a scraper reads the page every 100 ms meanwhile. -1 on failure.
double passMilliseconds(const std::string& device, int units, int passes, Served served,
                        std::size_t& scrapes)
{
    const bool metrics = served != Served::None;
    std::vector<std::string> arguments = {
        "poll", "--port", device, "--passes", std::to_string(passes), "--csv", "-"};
    LoopbackPort free;
    const unsigned short port = free.port();
    free.release();
    if (metrics)
        arguments.insert(arguments.end(), {"--metrics", std::to_string(port)});
    std::atomic<bool> polling{true};
    std::thread scraper([&] {
        std::unique_ptr<SlowAttacker> flood;
        while (metrics && polling) {
            if (!httpFetch(port, "/metrics").empty())
                ++scrapes;
            // Once the endpoint serves: the flood begins during the first pass, which is not
            // counted.
            if (!flood && scrapes > 0 && served == Served::ScrapedUnderFlood)
                flood = std::make_unique<SlowAttacker>(port, floodConnections);
            std::this_thread::sleep_for(scrapeEvery);
        }
    });
    // Every run under systemd's default descriptor limit, however many the bench took.
    arguments.insert(arguments.begin(), {"--nofile=1024:1024", TRELVO_CLI_PATH});
    Child cli("/usr/bin/prlimit", arguments);
    std::vector<double> passEnds;
    std::string line;
    cli.readLine(line); // header
    while (cli.readLine(line)) {
        const std::size_t afterTime = line.find(',');
        const std::string unit =
            line.substr(afterTime + 1, line.find(',', afterTime + 1) - afterTime - 1);
        if (unit == std::to_string(units))
            passEnds.push_back(stampMilliseconds(line.substr(0, afterTime)));
    }
    polling = false;
    scraper.join();
    if (cli.wait() != 0 || passEnds.size() < 2)
        return -1;
    // The first pass also reads the configuration; later passes are the steady state.
    return (passEnds.back() - passEnds.front()) / static_cast<double>(passEnds.size() - 1);
}

void fillPlant(trelvo::MetricsRegistry& registry, int lines, unsigned int units)
{
    for (int line = 0; line < lines; ++line) {
        const std::string port = "/dev/serial/by-id/usb-FTDI_line_" + std::to_string(line);
        registry.lineSearched(port, units);
        registry.lineUp(port, true);
        for (unsigned int unit = 1; unit <= units; ++unit) {
            trelvo::UnitReading reading;
            reading.port = port;
            reading.unit = unit;
            reading.configuration = {3, 50, 12, 116};
            reading.sensors = {1000 + static_cast<int>(unit), 2000, 30000, 4};
            reading.averages = {1001, 2001, 30001, 5};
            reading.link.online = true;
            reading.link.lastSeen = Clock::now();
            reading.link.answers = 1000 + unit;
            reading.link.retries = unit % 7;
            registry.unitReported(reading);
        }
        for (int pass = 0; pass < 100; ++pass)
            registry.passEnded(port, std::chrono::duration<double>(0.5 + pass * 0.1));
    }
    registry.storeState({123456, 17, true, true, true});
}

int scrapeBench()
{
    constexpr int lines = 8;
    constexpr unsigned int units = 255;
    constexpr int times = 51;
    trelvo::MetricsRegistry registry("station-01");
    const double reportNs =
        medianMilliseconds(5, [&] { fillPlant(registry, lines, units); }) * 1e6 / (lines * units);
    const std::string page = registry.scrape();
    trelvo::MetricsServer live([&registry] { return registry.scrape(); });
    trelvo::MetricsServer fixed([&page] { return page; });
    LoopbackPort liveFree;
    LoopbackPort fixedFree;
    const auto liveAddress = kesto::KSocketAddress::parse(std::to_string(liveFree.port()));
    const auto fixedAddress = kesto::KSocketAddress::parse(std::to_string(fixedFree.port()));
    liveFree.release();
    fixedFree.release();
    if (!live.start(*liveAddress) || !fixed.start(*fixedAddress)) {
        std::cerr << "the servers did not start: " << live.error() << fixed.error() << '\n';
        return 1;
    }
    std::size_t liveBytes = 0;
    const double liveMs = medianMilliseconds(
        times, [&] { liveBytes = httpFetch(liveAddress->port(), "/metrics").size(); });
    std::size_t fixedBytes = 0;
    const double fixedMs = medianMilliseconds(
        times, [&] { fixedBytes = httpFetch(fixedAddress->port(), "/metrics").size(); });
    const double snapshotMs = medianMilliseconds(times, [&] { (void)registry.snapshot(); });
    const double renderMs = medianMilliseconds(times, [&] { (void)registry.scrape(); });
    // The live page differs only in the digits of the units' ages.
    if (fixedBytes != page.size() || liveBytes < page.size() * 99 / 100) {
        std::cerr << "a scrape came back short: " << liveBytes << " and " << fixedBytes
                  << " bytes of " << page.size() << '\n';
        return 1;
    }
    std::printf("scrape of %d lines x %u units (%zu bytes): %.2f ms; the same bytes as a fixed "
                "page %.2f ms; ratio %.2f\n",
                lines, units, page.size(), liveMs, fixedMs, liveMs / fixedMs);
    std::printf("  of which the copy under the lock (the most the line can wait) %.3f ms, "
                "snapshot and text %.2f ms; a scrape every 15 s takes %.4f%% of the time\n",
                snapshotMs, renderMs, 100.0 * liveMs / 15000.0);
    std::printf("  a unit report on the line's thread: %.0f ns\n", reportNs);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const int units = argc > 1 ? std::atoi(argv[1]) : 16;
    const int passes = argc > 2 ? std::atoi(argv[2]) : 6;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
    if (units < 1 || units > 255 || passes < 3 || rounds < 1) {
        std::cerr << "usage: metrics-bench [UNITS 1..255] [PASSES from 3] [ROUNDS from 1]\n";
        return 2;
    }
    if (scrapeBench() != 0)
        return 1;

    std::string folder = (std::filesystem::temp_directory_path() / "trelvo-metrics-bench-XXXXXX");
    if (::mkdtemp(folder.data()) == nullptr)
        return 1;
    // A data folder of its own, so no machine setting is read.
    ::setenv("TRELVO_DATA_DIR", folder.c_str(), 1);
    Child simulator(OVIX_SIM_PATH, {"--units", std::to_string(units)});
    std::string device;
    if (!simulator.readLine(device) || device.empty()) {
        std::cerr << "ovix-sim did not start\n";
        return 1;
    }
    // Taken in turns, so that a change in the machine's load meets all alike.
    double without = 0;
    double with = 0;
    double flooded = 0;
    std::size_t scrapes = 0;
    std::size_t floodedScrapes = 0;
    for (int round = 0; round < rounds; ++round) {
        std::size_t none = 0;
        const double plain = passMilliseconds(device, units, passes, Served::None, none);
        const double scraped = passMilliseconds(device, units, passes, Served::Scraped, scrapes);
        const double underFlood =
            passMilliseconds(device, units, passes, Served::ScrapedUnderFlood, floodedScrapes);
        if (plain < 0 || scraped < 0 || underFlood < 0) {
            std::cerr << "trelvo-cli poll failed\n";
            return 1;
        }
        without += plain / rounds;
        with += scraped / rounds;
        flooded += underFlood / rounds;
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    const double ratio = with / without;
    const double floodRatio = flooded / without;
    std::printf("poll of %d paced units, %d passes x %d rounds: %.1f ms per pass without "
                "--metrics; with it %.1f ms (%zu scrapes), ratio %.3f; under a slow flood of %zu "
                "connections %.1f ms (%zu scrapes answered), ratio %.3f (goal %.2f)\n",
                units, passes, rounds, without, with, scrapes, ratio, floodConnections, flooded,
                floodedScrapes, floodRatio, passGoal);
    return ratio <= passGoal && floodRatio <= passGoal ? 0 : 1;
}
