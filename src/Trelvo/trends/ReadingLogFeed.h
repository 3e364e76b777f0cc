#pragma once

#include "TrendStore.h"

#include <Trelvo/readings/ReadingDatabase.h>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace trelvo {

// A reading log, an SQLite file a running poll --db writes or a shared PostgreSQL server, as
// the samples of a trend chart. Nothing of the log is held: each question is asked of the
// database for just the shown sources and time range, reduced there to what the chart's pixel
// columns can show, so a log of a year opens as fast as one of an hour, in as little memory.
class ReadingLogFeed : public TrendStore
{
public:
    // A server gives no sign of new rows but the rows; every this many checks, the units are
    // read again even when the shown ones have none, so new units show up.
    static constexpr int checksPerUnitRead = 10;

    // Opens an existing log and reads which units it holds; false with the reason.
    bool open(const std::string& target, std::string& error);
    // Reads again which units the log holds; false with the reason.
    bool readUnits(std::string& error);
    // Every station's port with its units, as last read.
    const std::vector<ReadingSelection>& units() const { return units_; }
    // Whether the log may have new rows for these sources: a file tells by its version since
    // the last check, a server by the sources' newest time against what the chart last saw.
    // True means readUnits() and the chart are due; nothing with the reason in error when the
    // log cannot be asked.
    std::optional<bool> check(const std::vector<TrendSource>& shown, std::string& error);
    // Why the last question the chart asked failed; empty when it did not.
    const std::string& lastError() const { return lastError_; }

    std::optional<std::pair<std::int64_t, std::int64_t>>
    timeSpan(const std::vector<TrendSource>& sources) const override;
    std::vector<Lines> lines(const std::vector<TrendSource>& sources, std::int64_t from,
                             std::int64_t to, int columns) const override;
    std::vector<std::optional<TrendSample>>
    latest(const std::vector<TrendSource>& sources) const override;
    std::optional<TrendSample> nearest(const TrendSource& source, std::int64_t time) const override;
    void visit(const TrendSource& source, std::int64_t from, std::int64_t to,
               const std::function<void(const TrendSample&)>& visit) const override;

private:
    // The sources of one station's port each, with where each stands among sources.
    struct Group
    {
        ReadingSelection selection;
        std::vector<std::size_t> places;

        std::size_t placeOf(unsigned int unit) const;
    };
    static std::vector<Group> groups(const std::vector<TrendSource>& sources);
    // Each source's points of a slice, by the slice's number counted from the epoch.
    using Slices = std::vector<std::map<std::int64_t, std::vector<TrendSample>>>;
    // The sources' slices of the given width from since until before until, asked of the log.
    bool summarize(const std::vector<TrendSource>& sources, std::int64_t since, std::int64_t until,
                   std::int64_t width, Slices& slices, std::string& error) const;
    // Notes a failed question, or clears the last one's failure.
    void note(bool answered, const std::string& error) const;

    // The chart's questions change nothing but the connection's state.
    mutable ReadingDatabase database_;
    mutable std::string lastError_;
    std::vector<ReadingSelection> units_;
    // An SQLite file's version when last checked; none on a server.
    std::optional<long long> fileVersion_;
    // The newest time the chart last saw.
    mutable std::optional<std::int64_t> newestSeen_;
    int checks_ = 0;
    // The whole slices of the last range shown of a file, kept while the file is unchanged:
    // a pan at the same width asks only for the slices that come into view.
    struct HeldSlices
    {
        std::vector<TrendSource> sources;
        std::int64_t width = 0;
        long long version = 0;
        // The slices held are numbered from first to before end.
        std::int64_t first = 0;
        std::int64_t end = 0;
        Slices slices;
    };
    mutable std::optional<HeldSlices> held_;
};

} // namespace trelvo
