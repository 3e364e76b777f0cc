/*
 * Answers a trend chart's questions about sources and time ranges by asking the reading database
 * once per station's port, grouping the chart's sources with groups() and putting each result back
 * at its source's place. lines() cuts a range into fixed-width slices counted from the epoch; it
 * asks for the partial edge slices every time and keeps the whole ones of a file between calls, so
 * a pan fetches only the slices that come into view. check() tells the caller when to ask again,
 * by the file's version or, on a server, by the newest time timeSpan() last saw. Each chart
 * question records its failure, or clears the last one, through note().
 */
#include "ReadingLogFeed.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <utility>

namespace trelvo {

namespace {

ReadingTime readingTime(std::int64_t milliseconds)
{
    return ReadingTime(std::chrono::milliseconds(milliseconds));
}

std::int64_t millisecondsOf(ReadingTime time)
{
    // floor rounds down even before the epoch, where a plain cast would round toward zero.
    return std::chrono::floor<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

// A sample's values as points of its eight lines.
void addPoints(TrendStore::Lines& lines, const TrendSample& sample)
{
    // Sensor value i goes to line i and average i to line averageLines + i, all at the sample's
    // time in milliseconds.
    const auto x = static_cast<qreal>(sample.time);
    for (std::size_t index = 0; index < 4; ++index) {
        lines[index].append(QPointF(x, sample.sensors[index]));
        lines[TrendStore::averageLines + index].append(QPointF(x, sample.averages[index]));
    }
}

} // namespace

bool ReadingLogFeed::open(const std::string& target, std::string& error)
{
    // The version is taken before anything is read, so no change after it goes unseen.
    if (!database_.open(target, false, error))
        return false;
    fileVersion_ = database_.fileVersion();
    return readUnits(error);
}

bool ReadingLogFeed::readUnits(std::string& error)
{
    std::vector<ReadingSelection> found;
    if (!database_.units(found, error))
        return false;
    // The list is replaced only when the read succeeded, so a failed read keeps the last one.
    units_ = std::move(found);
    return true;
}

std::optional<bool> ReadingLogFeed::check(const std::vector<TrendSource>& shown, std::string& error)
{
    // A known version means an SQLite file: any change to it counts, and the new version is kept
    // for the next check.
    if (fileVersion_) {
        const auto version = database_.fileVersion();
        if (!version) {
            error = "the file's version cannot be read";
            return std::nullopt;
        }
        // exchange stores the new version and yields the old one for the comparison.
        return std::exchange(fileVersion_, version) != version;
    }
    // The chart's own look at the newest time is what a new row must pass.
    const std::optional<std::int64_t> seen = newestSeen_;
    std::optional<std::int64_t> newest;
    // The newest time over all groups; a group with no rows leaves it as it is, and no rows at all
    // leave it empty.
    for (const Group& group : groups(shown)) {
        std::optional<std::pair<ReadingTime, ReadingTime>> found;
        if (!database_.timeSpan(group.selection, found, error))
            return std::nullopt;
        if (found)
            newest = std::max(newest.value_or(millisecondsOf(found->second)),
                              millisecondsOf(found->second));
    }
    // checks_ grows only when nothing new was seen, so every tenth such check still returns true
    // and lets readUnits() pick up new units.
    return newest != seen || ++checks_ % checksPerUnitRead == 0;
}

void ReadingLogFeed::note(bool answered, const std::string& error) const
{
    // lastError_ is mutable so the const chart questions can record it; a success clears it.
    lastError_ = answered ? std::string() : error;
}

std::size_t ReadingLogFeed::Group::placeOf(unsigned int unit) const
{
    const auto& units = selection.units;
    // groups() appends each unit and its place together, so the unit's index among the selection's
    // units is its index in places.
    return places[std::find(units.begin(), units.end(), unit) - units.begin()];
}

std::vector<ReadingLogFeed::Group> ReadingLogFeed::groups(const std::vector<TrendSource>& sources)
{
    std::vector<Group> all;
    // Sources are grouped by station and port in the order first met: A/1 unit 3, B/1 unit 5, A/1
    // unit 4 give A/1 with units {3, 4} at places {0, 2} and B/1 with unit {5} at place {1}.
    for (std::size_t place = 0; place < sources.size(); ++place) {
        const TrendSource& source = sources[place];
        auto group = std::find_if(all.begin(), all.end(), [&source](const Group& other) {
            return other.selection.station == source.station && other.selection.port == source.port;
        });
        if (group == all.end())
            group = all.insert(all.end(), Group{{source.station, source.port, {}}, {}});
        group->selection.units.push_back(source.unit);
        group->places.push_back(place);
    }
    return all;
}

std::optional<std::pair<std::int64_t, std::int64_t>>
ReadingLogFeed::timeSpan(const std::vector<TrendSource>& sources) const
{
    std::optional<std::pair<std::int64_t, std::int64_t>> span;
    for (const Group& group : groups(sources)) {
        std::optional<std::pair<ReadingTime, ReadingTime>> found;
        std::string error;
        const bool answered = database_.timeSpan(group.selection, found, error);
        note(answered, error);
        // A group with no rows adds nothing to the span.
        if (!found)
            continue;
        const std::int64_t first = millisecondsOf(found->first);
        const std::int64_t last = millisecondsOf(found->second);
        span = span ? std::pair(std::min(span->first, first), std::max(span->second, last))
                    : std::pair(first, last);
    }
    // This is what check() on a server compares the newest time with.
    newestSeen_ = span ? std::optional(span->second) : std::nullopt;
    return span;
}

bool ReadingLogFeed::summarize(const std::vector<TrendSource>& sources, std::int64_t since,
                               std::int64_t until, std::int64_t width, Slices& slices,
                               std::string& error) const
{
    // resize keeps what earlier calls put in, so lines() can fill one Slices from several ranges.
    slices.resize(sources.size());
    // An empty or reversed range asks nothing and counts as answered.
    if (since >= until)
        return true;
    for (const Group& group : groups(sources)) {
        // A slice with more than its last reading shows its low and high at its first time.
        const auto add = [&](const ReadingSlice& slice) {
            const TrendSample last = TrendSample::of(slice.last);
            auto& points = slices[group.placeOf(slice.last.unit)][last.time / width];
            // When low differs in time from last, the slice's points become low, high, then last;
            // otherwise last is appended alone.
            if (slice.low.time != slice.last.time)
                points = {TrendSample::of(slice.low), TrendSample::of(slice.high)};
            points.push_back(last);
        };
        if (!database_.summarize(group.selection, readingTime(since), readingTime(until),
                                 std::chrono::milliseconds(width), add, error))
            return false;
    }
    return true;
}

std::vector<TrendStore::Lines> ReadingLogFeed::lines(const std::vector<TrendSource>& sources,
                                                     std::int64_t from, std::int64_t to,
                                                     int columns) const
{
    std::vector<Lines> all(sources.size());
    // Width in milliseconds, at least 1: from 5 to 997 over 100 columns gives 992 / 100 + 1 = 10.
    const std::int64_t width = std::max<std::int64_t>(1, (to - from) / std::max(1, columns) + 1);
    // Slices are counted from the epoch, so that a slice holds the same rows in whatever
    // range it shows. Those from first to before end lie whole within the range; the range's
    // ends may cut one more each.
    const std::int64_t first = (from + width - 1) / width;
    // end never falls below first, and wholeFrom and wholeTo never pass to + 1 or each other, so
    // the four ranges asked below neither overlap nor run backwards, even for a range narrower
    // than one slice.
    const std::int64_t end = std::max(first, (to + 1) / width);
    // Tracing 5 to 997 at width 10: first = 1, end = 99, the whole slices cover 10 to before 990,
    // and the cut ones 5 to before 10 and 990 to before 998.
    const std::int64_t wholeFrom = std::min(first * width, to + 1);
    const std::int64_t wholeTo = std::max(end * width, wholeFrom);
    const std::optional<long long> version = database_.fileVersion();
    // Held slices serve only when the file is unchanged, the sources and width are the same, and
    // their numbers overlap the new ones; without a version nothing is reused.
    const bool reuse = held_ && version && held_->version == *version &&
                       held_->sources == sources && held_->width == width && held_->first < end &&
                       first < held_->end;
    std::string error;
    // The sample before the range and the one after it, so that the lines reach the edges.
    std::vector<std::optional<TrendSample>> before(sources.size());
    std::vector<std::optional<TrendSample>> after(sources.size());
    bool answered = true;
    // to is inclusive, so the log is asked up to to + 1; once a group's question fails, the &&
    // skips the groups after it.
    for (const Group& group : groups(sources))
        answered = answered &&
                   database_.neighbours(
                       group.selection, readingTime(from), readingTime(to + 1),
                       [&](const UnitReading& reading) {
                           (reading.time < readingTime(from) ? before
                                                             : after)[group.placeOf(reading.unit)] =
                               TrendSample::of(reading);
                       },
                       error);
    Slices cut;
    Slices whole;
    if (reuse) {
        whole = held_->slices;
        for (auto& held : whole) {
            // Held slices outside first to before end are dropped.
            held.erase(held.begin(), held.lower_bound(first));
            held.erase(held.lower_bound(end), held.end());
        }
    }
    // Without reuse both are end, so the second summarize asks for every whole slice and the third
    // gets an empty range.
    const std::int64_t heldFirst = reuse ? held_->first : end;
    const std::int64_t heldEnd = reuse ? held_->end : end;
    // In order: the cut slice at the start, the whole slices before those held, those after them,
    // and the cut slice at the end; cut slices are asked for afresh each time, as the range's edge
    // may cut them differently.
    answered =
        answered && summarize(sources, from, wholeFrom, width, cut, error) &&
        summarize(sources, first * width, std::min(end, heldFirst) * width, width, whole, error) &&
        summarize(sources, std::max(first, heldEnd) * width, wholeTo, width, whole, error) &&
        summarize(sources, wholeTo, to + 1, width, cut, error);
    // A failed question or an unknown version leaves nothing held, so the next call asks for every
    // slice.
    held_.reset();
    if (answered && version)
        held_ = HeldSlices{sources, width, *version, first, end, whole};
    for (std::size_t place = 0; place < sources.size(); ++place) {
        std::map<std::int64_t, std::vector<TrendSample>> shown = std::move(cut[place]);
        // The map orders slices by number, so each source's points come in time order, between the
        // sample before the range and the one after it.
        shown.merge(whole[place]);
        if (before[place])
            addPoints(all[place], *before[place]);
        for (const auto& [slice, points] : shown)
            for (const TrendSample& point : points)
                addPoints(all[place], point);
        if (after[place])
            addPoints(all[place], *after[place]);
    }
    note(answered, error);
    return all;
}

std::vector<std::optional<TrendSample>>
ReadingLogFeed::latest(const std::vector<TrendSource>& sources) const
{
    std::vector<std::optional<TrendSample>> newest(sources.size());
    // With both bounds at the last time stamp there is, the readings come from before it, each
    // unit's newest.
    const ReadingTime end = TimeStamp::last;
    for (const Group& group : groups(sources)) {
        std::string error;
        note(database_.neighbours(
                 group.selection, end, end,
                 [&](const UnitReading& reading) {
                     newest[group.placeOf(reading.unit)] = TrendSample::of(reading);
                 },
                 error),
             error);
    }
    return newest;
}

std::optional<TrendSample> ReadingLogFeed::nearest(const TrendSource& source,
                                                   std::int64_t time) const
{
    std::optional<TrendSample> found;
    std::string error;
    note(database_.neighbours(
             {source.station, source.port, {source.unit}}, readingTime(time), readingTime(time),
             [&](const UnitReading& reading) {
                 const TrendSample sample = TrendSample::of(reading);
                 // Of the readings either side, the closer one wins and a tie keeps the first
                 // delivered: at 100, a reading at 90 beats one at 115.
                 if (!found || std::abs(sample.time - time) < std::abs(found->time - time))
                     found = sample;
             },
             error),
         error);
    return found;
}

void ReadingLogFeed::visit(const TrendSource& source, std::int64_t from, std::int64_t to,
                           const std::function<void(const TrendSample&)>& visit) const
{
    ReadingFilter filter;
    filter.station = source.station;
    filter.port = source.port;
    filter.unit = source.unit;
    filter.since = readingTime(from);
    // to is inclusive, hence to + 1 for the filter's end.
    filter.until = readingTime(to + 1);
    std::string error;
    note(database_.read(
             filter,
             [&visit](const UnitReading& reading) {
                 // Readings without registers give no sample; returning true keeps the read going.
                 if (reading.hasRegisters)
                     visit(TrendSample::of(reading));
                 return true;
             },
             error),
         error);
}

} // namespace trelvo
