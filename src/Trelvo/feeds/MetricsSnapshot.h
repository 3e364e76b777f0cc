#pragma once

#include <Trelvo/feeds/PlantFeed.h>
#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace trelvo {

// What the metrics endpoint shows, as plain values: the line's thread fills it, a scrape
// copies it and formats the copy.
struct MetricsSnapshot
{
    // Upper bounds of the pass duration's histogram, in seconds: a few units on a fast line
    // to a full line of 255 slow units.
    static constexpr std::array<double, 10> passBuckets = {0.05, 0.1, 0.25, 0.5, 1,
                                                           2.5,  5,   10,   30,  60};

    struct Unit
    {
        // The unit answered or went silent since the line was last searched.
        bool heard = false;
        // Its registers are known: it reported at least once.
        bool reported = false;
        std::array<int, 4> configuration{};
        std::array<int, 4> sensors{};
        std::array<int, 4> averages{};
        bool online = false;
        // Kept across searches and silences: a reading carries no time of the steady clock, so
        // a report sets it when it arrives.
        std::optional<std::chrono::steady_clock::time_point> lastSeen;
        // Requests in a row it left unanswered; a report starts it again.
        unsigned int silentInARow = 0;
        // Running totals over the whole run; the link's own counts start again at a search.
        unsigned long long answers = 0;
        unsigned long long retries = 0;
        unsigned long long timeOuts = 0;
        // The link's counts as last told, to add only what is new.
        UnitLink link{};
    };

    struct Line
    {
        std::string port;
        // Unit N at index N - 1, as many as the last search found.
        std::vector<Unit> units;
        bool searched = false;
        bool up = false;
        unsigned int unitsFound = 0;
        unsigned long long passes = 0;
        // Passes per bucket, not yet cumulative; the last one counts those above every bound.
        std::array<unsigned long long, passBuckets.size() + 1> passesPerBucket{};
        double passSeconds = 0;
    };

    // Passes in a row in which every unit of a line stayed silent before the line is down: one
    // lost pass is noise, three are a cut bus or a dead supply.
    static constexpr unsigned int silentPassesForDown = 3;

    std::string station;
    std::vector<Line> lines;
    std::optional<StoreState> store;
    std::chrono::steady_clock::time_point taken{};
};

} // namespace trelvo
