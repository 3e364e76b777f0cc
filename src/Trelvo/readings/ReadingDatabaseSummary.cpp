// A viewer's reads of the readings table: which units it holds, their time span, and their
// readings reduced by the database to what a chart can show, each through the key's index.
#include <KestoDb/KSqLite.h>
#include <Trelvo/readings/ReadingColumns.h>
#include <Trelvo/readings/ReadingDatabase.h>
#include <charconv>
#include <kesto/KPsql.h>

namespace trelvo {

namespace {

using Columns = ReadingColumns;

// Parses leading decimal digits with std::from_chars and gives 0 when none can be read, since
// from_chars leaves value untouched on failure or overflow: "42" gives 42, "42x" gives 42, "" and
// "x" give 0.
int integerOf(std::string_view text)
{
    int value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// Quotes the name with ReadingColumns::quoted() and, when a table alias is given, prefixes it with
// a dot, so column("time", "r") gives r. followed by the quoted time column.
std::string column(const char* name, const char* table = nullptr)
{
    return (table != nullptr ? std::string(table) + "." : std::string()) + Columns::quoted(name);
}

// The units as a list of VALUES: numbers the database gave, never text of the operator's.
std::string unitValues(const std::vector<unsigned int>& units)
{
    // Units {3, 7} give "(3), (7)"; no units give an empty string, which is why every caller
    // returns before building a statement when the selection has no unit.
    std::string values;
    for (const unsigned int unit : units)
        values += (values.empty() ? "(" : ", (") + std::to_string(unit) + ")";
    return values;
}

// The registers of a row from the given column on, in forEachRegister()'s order.
void readRegisters(const std::function<std::string_view(int)>& fields, int first,
                   UnitReading& reading)
{
    // first advances once per register, so the row's fields from that column on must come in the
    // same order that registerList() wrote the registers into the statement.
    Columns::forEachRegister(reading,
                             [&](const char*, int& value) { value = integerOf(fields(first++)); });
}

// Units {3, 7} give "3, 7", for an IN list; like unitValues(), only numbers are ever written into
// the statement here.
std::string unitList(const std::vector<unsigned int>& units)
{
    std::string list;
    for (const unsigned int unit : units)
        list += (list.empty() ? "" : ", ") + std::to_string(unit);
    return list;
}

// Each register comes with a leading ", ", so the list goes straight after a column already
// selected, never first in a SELECT.
std::string registerList(const char* table)
{
    std::string list;
    for (const std::string& name : Columns::registers())
        list += ", " + column(name.c_str(), table);
    return list;
}

} // namespace

// Runs the statement on whichever connection is open and hands visit a Fields that reads the
// current row. Success means the fetch reached End: a query that fails to start leaves fetch at
// Failed, and a failure during fetching stops the loop at Failed as well, so both end in
// noteFailure() and in error.
bool ReadingDatabase::select(const std::string& sql, const std::vector<std::string>& parameters,
                             const std::function<void(const Fields&)>& visit, std::string& error)
{
    bool done = false;
    if (file_) {
        kesto::KSqLite& file = *file_;
        const Fields fields = [&file](int index) {
            return file.fieldText(index);
        };
        // Starts at Failed so that a query that never starts counts as a failure, not as an empty
        // result.
        auto fetch = kesto::KSqLite::RowFetch::Failed;
        if (file.query(sql, parameters))
            while ((fetch = file.nextRow()) == kesto::KSqLite::RowFetch::Row)
                visit(fields);
        done = fetch == kesto::KSqLite::RowFetch::End;
        if (!done)
            noteFailure("cannot read the readings table");
        // Results are cleared on success and on failure alike, before the connection is given its
        // next statement.
        file.clearResults();
    } else {
        kesto::KPsql& server = *server_;
        long row = 0;
        // row is captured by reference, so the one Fields object reads whichever row of the
        // current batch the loop below has reached.
        const Fields fields = [&server, &row](int index) {
            return server.fieldText(row, index);
        };
        auto fetch = kesto::KPsql::RowFetch::Failed;
        // queryByRow() already holds the first batch when it returns, so the batch is visited
        // before nextRow() is asked for another; a batch of zero rows is simply passed over.
        if (server.queryByRow(sql, parameters))
            do {
                for (row = 0; row < server.rowCount(); ++row)
                    visit(fields);
            } while ((fetch = server.nextRow()) == kesto::KPsql::RowFetch::Row);
        done = fetch == kesto::KPsql::RowFetch::End;
        if (!done)
            noteFailure("cannot read the readings table");
        server.clearResults();
    }
    if (!done)
        error = failure_.reason;
    return done;
}

// The placeholder is numbered by the parameter count after the push, so the first bound value is
// "?1" or "$1". Each call adds a new parameter, even for a value already bound.
std::string ReadingDatabase::bind(std::vector<std::string>& parameters, std::string value) const
{
    parameters.push_back(std::move(value));
    return placeholder(parameters.size());
}

// station, port, unit and time are SQL text here (placeholders or column references such as
// s.unit), not values, and they are pasted into the condition as they are.
std::string ReadingDatabase::byKey(const std::string& station, const std::string& port,
                                   const std::string& unit, const std::string& time) const
{
    const std::string key = column("station", "r") + " = " + station + " AND " +
                            column("port", "r") + " = " + port + " AND " + column("unit", "r") +
                            " = " + unit + " AND " + column("time", "r") + " = " + time;
    // A server plans a join by its estimates of the rows, which may have it read the whole
    // table; as a lateral subquery each row is looked up through the key.
    return server_ ? " CROSS JOIN LATERAL (SELECT * FROM " + Columns::quoted(table) + " r WHERE " +
                         key + ") r"
                   : " JOIN " + Columns::quoted(table) + " r ON " + key;
}

// A server's timestamp becomes UTC text of the form YYYY-MM-DDTHH:MM:SS.ffffffZ; in the file the
// expression is used as it is, so both connections give TimeStamp::parse the same form.
std::string ReadingDatabase::timeText(const std::string& expression) const
{
    return server_ ? "to_char(" + expression +
                         " AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.US\"Z\"')"
                   : expression;
}

// Walks the key's index one unit at a time. first fetches the lowest station, port and unit; each
// later query binds the unit just found as after and fetches the next key past it. The loop ends
// when a query returns no row, or on a failed read.
bool ReadingDatabase::units(std::vector<ReadingSelection>& found, std::string& error)
{
    found.clear();
    const std::string key = column("station") + ", " + column("port") + ", " + column("unit");
    const std::string first =
        "SELECT " + key + " FROM " + Columns::quoted(table) + " ORDER BY " + key + " LIMIT 1";
    // The next unit after the last one found: one step along the index, past the last unit's
    // every time at once.
    const std::string next = "SELECT " + key + " FROM " + Columns::quoted(table) + " WHERE (" +
                             key + ", " + column("time") + ") > (" + placeholder(1) + ", " +
                             placeholder(2) + ", " + placeholder(3) + ", " + placeholder(4) +
                             ") ORDER BY " + key + " LIMIT 1";
    // Binding this text as the fourth value makes the row comparison step past every reading of
    // the found unit whose time is not after it, so the next row is the following unit's.
    const std::string lastTime = TimeStamp::iso8601Microseconds(TimeStamp::last);
    std::vector<std::string> after;
    for (;;) {
        bool more = false;
        const bool read = select(
            after.empty() ? first : next, after,
            [&](const Fields& fields) {
                more = true;
                after = {std::string(fields(0)), std::string(fields(1)), std::string(fields(2)),
                         lastTime};
            },
            error);
        if (!read)
            return false;
        if (!more)
            return true;
        // Rows come in key order, so a unit whose station and port match the previous entry joins
        // that entry. (A, p, 1), (A, p, 2), (B, p, 1) give two selections, the first with units 1
        // and 2.
        if (found.empty() || found.back().station != after[0] || found.back().port != after[1])
            found.push_back({after[0], after[1], {}});
        found.back().units.push_back(static_cast<unsigned int>(integerOf(after[2])));
    }
}

// Each unit's oldest and newest times come from separate min() and max() subqueries. The outer
// min() and max() then take the earliest and latest of them, passing over units that have no
// reading. The span is set only when both times were parsed.
bool ReadingDatabase::timeSpan(const ReadingSelection& selection,
                               std::optional<std::pair<ReadingTime, ReadingTime>>& span,
                               std::string& error)
{
    span.reset();
    if (selection.units.empty())
        return true;
    // A lone min() or max() over the index's equal prefix is one step; both at once are not.
    std::vector<std::string> parameters;
    // Each call binds station and port again, so the oldest subquery holds parameters 1 and 2 and
    // the newest holds 3 and 4, in the order they appear in the statement.
    const auto ofUnit = [&](const char* aggregate) {
        const std::string station = bind(parameters, selection.station);
        const std::string port = bind(parameters, selection.port);
        return "(SELECT " + std::string(aggregate) + "(" + column("time", "r") + ") FROM " +
               Columns::quoted(table) + " r WHERE " + column("station", "r") + " = " + station +
               " AND " + column("port", "r") + " = " + port + " AND " + column("unit", "r") +
               " = u.unit)";
    };
    const std::string oldest = ofUnit("min");
    const std::string newest = ofUnit("max");
    // For units {1, 2} this reads WITH u(unit) AS (VALUES (1), (2)), and each row of u gives one
    // t0 and one t1.
    const std::string sql = "WITH u(unit) AS (VALUES " + unitValues(selection.units) + ") SELECT " +
                            timeText("min(t0)") + ", " + timeText("max(t1)") + " FROM (SELECT " +
                            oldest + " AS t0, " + newest + " AS t1 FROM u) s";
    std::optional<ReadingTime> first;
    std::optional<ReadingTime> last;
    if (!select(
            sql, parameters,
            [&](const Fields& fields) {
                first = TimeStamp::parse(std::string(fields(0)));
                last = TimeStamp::parse(std::string(fields(1)));
            },
            error))
        return false;
    if (first && last)
        span = std::pair(*first, *last);
    return true;
}

// The columns that both branches give: unit, slice start, then e0 to e15, the minimum and the
// maximum of each of four sensors and then four averages, then the last reading's time and
// registers. summarize() reads them by these positions.
std::string ReadingDatabase::summaryStatement(const ReadingSelection& selection, ReadingTime since,
                                              ReadingTime until, std::chrono::milliseconds width,
                                              std::vector<std::string>& parameters) const
{
    const long long sinceMs =
        std::chrono::floor<std::chrono::milliseconds>(since.time_since_epoch()).count();
    // A width of zero or less is raised to 1 ms, which keeps the slice count's division and the
    // recursive bounds from dividing by zero or never advancing.
    const long long widthMs = std::max<long long>(1, width.count());
    std::string extremes;
    std::string extremeColumns;
    int count = 0;
    for (const char* const* names : {Columns::sensors, Columns::averages})
        for (std::size_t index = 0; index < 4; ++index)
            for (const char* aggregate : {"min", "max"}) {
                const std::string name = "e" + std::to_string(count++);
                extremes += std::string(", ") + aggregate + "(" + column(names[index], "r") +
                            ") AS " + name;
                extremeColumns += ", s." + name;
            }
    const std::string sinceText = TimeStamp::iso8601Microseconds(since);
    const std::string untilText = TimeStamp::iso8601Microseconds(until);
    const std::string columns = timeText("s.t0") + extremeColumns + ", " +
                                timeText(column("time", "r")) + registerList("r");
    // The slice count is the span divided by the width, rounded up. Since 0, until 2500 ms and
    // width 1000 give (2500 + 999) / 1000 = 3 slices: [0, 1000), [1000, 2000) and [2000, 2500),
    // the last one cut off by least(). When until is not after since the count is at most 0 and
    // generate_series gives no slice.
    if (server_) {
        const std::string station = bind(parameters, selection.station);
        const std::string port = bind(parameters, selection.port);
        const std::string from = bind(parameters, sinceText);
        const std::string to = bind(parameters, untilText);
        // Each slice of each unit is a range of the key's index of its own, aggregated and
        // stepped back from there to its last reading: no sort, no hash, and estimates the
        // planner cannot get wrong into reading the whole table.
        const std::string slices = std::to_string(
            (std::chrono::floor<std::chrono::milliseconds>(until.time_since_epoch()).count() -
             sinceMs + widthMs - 1) /
            widthMs);
        const auto sliceStart = [&](const std::string& slice) {
            return from + "::timestamptz + " + slice + " * " + std::to_string(widthMs) +
                   "::bigint * interval '1 millisecond'";
        };
        // Rows whose first configuration column is NULL are left out, so only readings with
        // registers are summarized.
        const std::string ofSelection =
            " FROM " + Columns::quoted(table) + " r WHERE " + column("station", "r") + " = " +
            station + " AND " + column("port", "r") + " = " + port + " AND " +
            column(Columns::configuration[0], "r") + " IS NOT NULL AND ";
        const std::string inSlice = column("unit", "r") + " = u.unit AND " + column("time", "r") +
                                    " >= w.t0 AND " + column("time", "r") + " < w.t1";
        // An empty slice still gives one aggregate row (with a NULL t0), but the last-reading
        // subquery finds no row and the CROSS JOIN drops the slice, so only slices that hold
        // readings come out.
        return "SELECT u.unit, " + columns + " FROM (VALUES " + unitValues(selection.units) +
               ") u(unit) CROSS JOIN generate_series(0, " + slices +
               " - 1) b(slice) CROSS JOIN LATERAL (SELECT " + sliceStart("b.slice") +
               " AS t0, least(" + sliceStart("(b.slice + 1)") + ", " + to +
               "::timestamptz) AS t1) w CROSS JOIN LATERAL (SELECT min(" + column("time", "r") +
               ") AS t0" + extremes + ofSelection + inSlice + ") s CROSS JOIN LATERAL (SELECT *" +
               ofSelection + inSlice + " ORDER BY " + column("time", "r") +
               " DESC LIMIT 1) r ORDER BY u.unit, b.slice";
    }
    // The slices' bounds as the file's own text of a time, so that each slice is a range of
    // the key's index, compared as text, rather than a time computed of every row. SQLite
    // counts its placeholders as they come, so each value is bound in the statement's order.
    // CROSS JOIN keeps the slices the outer loop: the other way round, SQLite would read
    // every row of the units and look each up among all slices.
    const auto sliceStart = [&](const std::string& slice) {
        // Slice boundaries are computed from the milliseconds since the epoch. strftime's %f gives
        // seconds with three decimals, and '000Z' extends that to the microsecond text the file
        // keeps, so boundaries compare with stored times as text. min() keeps each end from going
        // past until.
        return "min(strftime('%Y-%m-%dT%H:%M:%f', (" + std::to_string(sinceMs) + " + " + slice +
               " * " + std::to_string(widthMs) + ") / 1000.0, 'unixepoch') || '000Z', " +
               bind(parameters, untilText) + ")";
    };
    // The bind order that follows matches each value's place in the statement: since, the first
    // and next ends, until, then station and port of the slices, then those of the join.
    const std::string from = bind(parameters, sinceText);
    const std::string firstEnd = sliceStart("1");
    const std::string nextEnd = sliceStart("(slice + 2)");
    const std::string to = bind(parameters, untilText);
    // Slice 0 runs from since to its first end, and each later slice starts at the previous end.
    // For slice n, nextEnd gives the end of slice n + 1, since + (n + 2) widths. The recursion
    // stops once an end reaches until.
    const std::string bounds = "b(slice, t0, t1) AS (SELECT 0, " + from + ", " + firstEnd +
                               " UNION ALL SELECT slice + 1, t1, " + nextEnd +
                               " FROM b WHERE t1 < " + to + ")";
    const std::string station = bind(parameters, selection.station);
    const std::string port = bind(parameters, selection.port);
    // GROUP BY forms a group only for a slice and unit that have rows, so empty slices never
    // appear. Each group's t1 is its latest time, which byKey() uses to fetch that last reading
    // whole.
    const std::string slices =
        "s AS (SELECT " + column("unit", "r") + " AS unit, b.slice AS slice, min(" +
        column("time", "r") + ") AS t0, max(" + column("time", "r") + ") AS t1" + extremes +
        " FROM b CROSS JOIN " + Columns::quoted(table) + " r WHERE " + column("station", "r") +
        " = " + station + " AND " + column("port", "r") + " = " + port + " AND " +
        column("unit", "r") + " IN (" + unitList(selection.units) + ") AND " + column("time", "r") +
        " >= b.t0 AND " + column("time", "r") + " < b.t1 AND " +
        column(Columns::configuration[0], "r") + " IS NOT NULL GROUP BY 1, 2)";
    // The slice's last reading whole, found by its key.
    const std::string joinStation = bind(parameters, selection.station);
    // Station and port are bound a second time because byKey() comes after the slices in the
    // statement, and every value is bound in statement order.
    const std::string joinPort = bind(parameters, selection.port);
    return "WITH RECURSIVE " + bounds + ", " + slices + " SELECT s.unit, " + columns + " FROM s" +
           byKey(joinStation, joinPort, "s.unit", "s.t1") + " ORDER BY s.unit, s.slice";
}

bool ReadingDatabase::summarize(const ReadingSelection& selection, ReadingTime since,
                                ReadingTime until, std::chrono::milliseconds width,
                                const std::function<void(const ReadingSlice&)>& visit,
                                std::string& error)
{
    if (selection.units.empty())
        return true;
    std::vector<std::string> parameters;
    const std::string sql = summaryStatement(selection, since, until, width, parameters);
    // The unit, the first time, a low and a high of each sensor and average, the last reading.
    const int lastTime = 2 + 2 * 8;
    // The same slice is refilled for each row and handed to visit, so visit must copy anything it
    // keeps. Station and port stay the selection's for every row.
    ReadingSlice slice;
    for (UnitReading* reading : {&slice.low, &slice.high, &slice.last}) {
        reading->station = selection.station;
        reading->port = selection.port;
    }
    // A row whose time cannot be parsed is skipped while the remaining rows are still visited; the
    // failure is reported only once the read has ended.
    bool timesRead = true;
    const bool read = select(
        sql, parameters,
        [&](const Fields& fields) {
            const auto first = TimeStamp::parse(std::string(fields(1)));
            const auto last = TimeStamp::parse(std::string(fields(lastTime)));
            if (!first || !last) {
                timesRead = false;
                return;
            }
            const auto unit = static_cast<unsigned int>(integerOf(fields(0)));
            slice.low.unit = slice.high.unit = slice.last.unit = unit;
            slice.low.time = slice.high.time = *first;
            slice.last.time = *last;
            // Columns 2 to 17 come in pairs, low then high, for each of four sensors and then four
            // averages, matching the e0 to e15 order of summaryStatement().
            int at = 2;
            for (auto [low, high] : {std::pair{&slice.low.sensors, &slice.high.sensors},
                                     std::pair{&slice.low.averages, &slice.high.averages}})
                for (std::size_t index = 0; index < 4; ++index) {
                    (*low)[index] = integerOf(fields(at++));
                    (*high)[index] = integerOf(fields(at++));
                }
            readRegisters(fields, lastTime + 1, slice.last);
            // low and high carry no configuration of their own in the row, so they take the
            // slice's last reading's.
            slice.low.configuration = slice.high.configuration = slice.last.configuration;
            visit(slice);
        },
        error);
    if (read && !timesRead)
        error = "the readings table holds a time that cannot be read";
    return read && timesRead;
}

bool ReadingDatabase::neighbours(const ReadingSelection& selection, ReadingTime before,
                                 ReadingTime from,
                                 const std::function<void(const UnitReading&)>& visit,
                                 std::string& error)
{
    if (selection.units.empty())
        return true;
    std::vector<std::string> parameters;
    // Gives, for each unit, the time of the nearest reading with registers on one side of at: the
    // latest before before, or the earliest at or after from. A unit with none gets a NULL time,
    // which byKey()'s equality then matches to no reading.
    const auto nearest = [&](const char* comparison, const char* order, ReadingTime at) {
        const std::string station = bind(parameters, selection.station);
        const std::string port = bind(parameters, selection.port);
        const std::string moment = bind(parameters, TimeStamp::iso8601Microseconds(at));
        return "SELECT unit, (SELECT " + column("time", "r") + " FROM " + Columns::quoted(table) +
               " r WHERE " + column("station", "r") + " = " + station + " AND " +
               column("port", "r") + " = " + port + " AND " + column("unit", "r") +
               " = u.unit AND " + column("time", "r") + " " + comparison + " " + moment + " AND " +
               column(Columns::configuration[0], "r") + " IS NOT NULL ORDER BY " +
               column("time", "r") + " " + order + " LIMIT 1) FROM u";
    };
    const std::string earlier = nearest("<", "DESC", before);
    const std::string later = nearest(">=", "ASC", from);
    // Each nearest() call has already bound station, port and moment (parameters 1 to 6), so the
    // join's station and port become 7 and 8.
    const std::string station = bind(parameters, selection.station);
    const std::string port = bind(parameters, selection.port);
    // Rows are ordered by unit and then by time, so each unit's earlier neighbour is visited
    // before its later one.
    const std::string sql = "WITH u(unit) AS (VALUES " + unitValues(selection.units) +
                            "), n(unit, t) AS (" + earlier + " UNION ALL " + later + ") SELECT " +
                            timeText(column("time", "r")) + ", " + column("unit", "r") +
                            registerList("r") + " FROM n" + byKey(station, port, "n.unit", "n.t") +
                            " ORDER BY 2, 1";
    UnitReading reading;
    reading.station = selection.station;
    reading.port = selection.port;
    return select(
        sql, parameters,
        [&](const Fields& fields) {
            const auto time = TimeStamp::parse(std::string(fields(0)));
            // A row whose time cannot be parsed is passed over without failing the read.
            if (!time)
                return;
            reading.time = *time;
            reading.unit = static_cast<unsigned int>(integerOf(fields(1)));
            readRegisters(fields, 2, reading);
            visit(reading);
        },
        error);
}

std::optional<long long> ReadingDatabase::fileVersion()
{
    if (!file_ || !file_->query("PRAGMA data_version"))
        return std::nullopt;
    std::optional<long long> version;
    if (file_->nextRow() == kesto::KSqLite::RowFetch::Row)
        version = file_->fieldInteger(0);
    file_->clearResults();
    return version;
}

} // namespace trelvo
