#pragma once

#include <Trelvo/receiver/Receiver.h>
#include <Trelvo/receiver/UnitLink.h>
#include <TrelvoCli/CsvTarget.h>
#include <TrelvoCli/LiveTable.h>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace trelvocli {

// What poll shows: per unit its latest values and how it has been answering (online, last
// seen, answers, retries, time-outs). A CSV row per unit report or silence; the table either
// kept in place on a terminal or printed after every pass.
class PollMonitor
{
public:
    // table: null when stdout carries the CSV rows. live: keep the table in place.
    // links: the engine's per-unit statistics, read whenever the monitor shows a unit.
    PollMonitor(std::ostream* table, bool live, CsvTarget* csv, const std::vector<UnitLink>& links);

    static std::vector<std::string> csvHeader();

    void setUnitCount(unsigned int count);
    void report(unsigned int unit, const Receiver& receiver);
    // The unit stayed silent and was passed.
    void silent(unsigned int unit);
    // The search went unanswered; what it printed on stderr sits below the table.
    void searchFailed();
    void passEnded();
    // Draws the latest state once more, at the end.
    void finish();
    unsigned int passes() const { return passes_; }
    // Units that went silent, and searches that did.
    unsigned int silences() const { return silences_; }
    // False once a CSV row could not be written.
    bool csvGood() const { return csv_ == nullptr || csv_->error().empty(); }

private:
    void writeCsv(unsigned int unit, const Receiver* receiver);
    std::vector<std::string> render(std::size_t maxRows) const;
    // Redraws the live table; at most every tenth of a second unless forced.
    void redraw(bool force);

    std::ostream* table_;
    std::unique_ptr<LiveTable> live_;
    CsvTarget* csv_;
    const std::vector<UnitLink>& links_;
    std::map<unsigned int, Receiver> latest_;
    unsigned int unitCount_ = 0;
    unsigned int passes_ = 0;
    unsigned int silences_ = 0;
    std::chrono::steady_clock::time_point lastDrawn_{};
};

} // namespace trelvocli
