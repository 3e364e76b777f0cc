// The reading log on SQLite files: what goes in comes back, filtered.
#include "ReadingSamples.h"
#include "TemporaryFolder.h"

#include <Trelvo/readings/ReadingDatabase.h>
#include <Trelvo/readings/TimeStamp.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>

using namespace trelvo;
using std::chrono::milliseconds;

namespace {

// A station name that would end the statement if it ever reached SQL as text.
const std::string hostileStation = "O'Brien \"hall\"; DROP TABLE readings; --";

std::vector<UnitReading> readBack(const std::string& path, const ReadingFilter& filter = {})
{
    ReadingDatabase database;
    std::string error;
    EXPECT_TRUE(database.open(path, false, error)) << error;
    const auto readings = database.read(filter, error);
    EXPECT_TRUE(readings.has_value()) << error;
    return readings.value_or(std::vector<UnitReading>());
}

} // namespace

TEST(ReadingDatabase, KeepsEveryReportInAFileItCreatesAndReadsThemBackFiltered)
{
    TemporaryFolder folder;
    const std::string path = folder.file("plant.sqlite");
    const std::vector<UnitReading> kept = {
        sampleReading(0, "north", "COM3", 1),
        sampleReading(0, "north", "COM3", 2),
        sampleReading(1, hostileStation, "/dev/ttyUSB0", 1),
        sampleReading(2, "north", "COM4", 1),
        sampleReading(3, "north", "COM3", 1),
    };
    {
        ReadingDatabase database;
        std::string error;
        ASSERT_TRUE(database.open(path, true, error)) << error;
        ASSERT_TRUE(std::filesystem::exists(path));
        // Written out of time order: reading back sorts by time.
        ASSERT_TRUE(database.write({kept.rbegin(), kept.rend()}));
    }

    struct FilterCase
    {
        const char* name;
        ReadingFilter filter;
        std::vector<std::size_t> expected; // indexes into kept
    };
    const std::vector<FilterCase> cases = {
        {"everything, oldest first", {}, {0, 1, 2, 3, 4}},
        {"one station, even one full of quotes", {hostileStation, {}, {}, {}, {}}, {2}},
        {"one port", {{}, "COM3", {}, {}, {}}, {0, 1, 4}},
        {"one unit of one port", {"north", "COM3", 1u, {}, {}}, {0, 4}},
        {"since is inclusive", {{}, {}, {}, sampleTime(2), {}}, {3, 4}},
        {"until is exclusive", {{}, {}, {}, {}, sampleTime(1)}, {0, 1}},
        {"a window", {{}, {}, {}, sampleTime(1), sampleTime(3)}, {2, 3}},
        {"nothing matches", {"south", {}, {}, {}, {}}, {}},
    };
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<UnitReading> expected;
        for (std::size_t index : c.expected)
            expected.push_back(kept[index]);
        EXPECT_EQ(readBack(path, c.filter), expected);
    }
    // The readings table is still there after the hostile station name went through.
    EXPECT_EQ(readBack(path).size(), kept.size());
}

TEST(ReadingDatabase, ReadingBackNeverCreatesAFileOrATable)
{
    TemporaryFolder folder;
    ReadingDatabase database;
    std::string error;
    EXPECT_FALSE(database.open(folder.file("missing.sqlite"), false, error));
    EXPECT_FALSE(std::filesystem::exists(folder.file("missing.sqlite")));
    EXPECT_FALSE(error.empty());
}

// The target is echoed in messages, so a password in it must never reach the terminal: a
// server target is shown as libpq reads it, percent-encoding undone, and one that libpq cannot
// read (or would read with pieces of the password in other fields) shows only its scheme.
TEST(ReadingDatabase, ShowsATargetWithoutItsPassword)
{
    const std::pair<const char*, const char*> cases[] = {
        {"postgresql://bob:s3cret@db.plant/readings",
         "user=bob password=*** dbname=readings host=db.plant"},
        {"postgres://bob:p%40ss:w@db:5433/x?sslmode=require",
         "user=bob password=*** dbname=x host=db port=5433 sslmode=require"},
        {"postgresql://bob@db/x", "user=bob dbname=x host=db"},
        {"postgresql://db/x?user=bob&password=s3cret&sslmode=require",
         "user=bob password=*** dbname=x host=db sslmode=require"},
        {"postgresql://%62ob:%73ecret@db/x", "user=bob password=*** dbname=x host=db"},
        {"postgresql://db/x?pass%77ord=SECRET", "password=*** dbname=x host=db"},
        {"postgresql://db/x?user=a@b", "user=a@b dbname=x host=db"},
        {"postgresql://db/my%20db?application_name=it%27s%5c",
         "dbname='my db' host=db application_name='it\\'s\\\\'"},
        {"postgresql://", ""},
        {"host=db user=plant password=x dbname=plant",
         "user=plant password=*** dbname=plant host=db"},
        // Texts libpq cannot read, or would misread.
        {"postgresql://plant:ab12/cd34@db.example:5432/plant", "postgresql://***"},
        {"postgresql://u:secret@[::1/x", "postgresql://***"},
        {"postgresql://u:s%zzecret@db/x?sslmode=require", "postgresql://***"},
        {"postgresql://db/x?passwd=SECRET&user=bob&SECRET", "postgresql://***"},
        {"host=db user=plant password=x dbname=plant passwd=x", "***"},
        {"/var/lib/trelvo/a:b@c.sqlite", "/var/lib/trelvo/a:b@c.sqlite"},
    };
    for (const auto& [target, shown] : cases)
        EXPECT_EQ(ReadingDatabase::displayName(target), shown) << target;
}

// libpq's message about a target it cannot read quotes the target or a part of it.
TEST(ReadingDatabase, NamesNoPasswordWhenItCannotConnect)
{
    const char* const targets[] = {
        "postgresql://u:SECRET@[::1/x",           "postgresql://u:SECRET@[]/x",
        "postgresql://u:SECRET%zz@db/x",          "postgresql://u:%53ECRET%00@db/x",
        "postgresql://db/x?pass%77ord=SECRET%zz", "postgresql://db/x?sslmode=require&SECRET",
    };
    for (const char* target : targets) {
        ReadingDatabase database;
        std::string error;
        EXPECT_FALSE(database.open(target, false, error));
        EXPECT_NE(error.find("cannot connect to the PostgreSQL server"), std::string::npos)
            << error;
        EXPECT_EQ(error.find("ECRET"), std::string::npos) << error;
    }
}

TEST(TimeStamp, ReadsTheTimesAnOperatorTypesAsUtc)
{
    struct Case
    {
        const char* text;
        const char* expected; // empty: refused
    };
    const std::vector<Case> cases = {
        {"2026-12-17", "2026-12-17T00:00:00.000Z"},
        {"2026-12-17T08:05", "2026-12-17T08:05:00.000Z"},
        {"2026-12-17 08:05:09", "2026-12-17T08:05:09.000Z"},
        {"2026-12-17T08:05:09.5Z", "2026-12-17T08:05:09.500Z"},
        {"2026-12-17T08:05:09.123456Z", "2026-12-17T08:05:09.123Z"},
        {"2026-12-17T08", ""},
        {"2026-02-30", ""},
        {"2026-13-01", ""},
        {"2026-12-17T24:00", ""},
        {"2026-12-17T08:05+02:00", ""},
        {"yesterday", ""},
        {"", ""},
        // Past the system clock's range, to the ends of the calendar.
        {"1677-09-21T00:12:43.145Z", "1677-09-21T00:12:43.145Z"},
        {"2262-04-11T23:47:16.855Z", "2262-04-11T23:47:16.855Z"},
        {"9999-12-31", "9999-12-31T00:00:00.000Z"},
        {"0001-01-01", "0001-01-01T00:00:00.000Z"},
    };
    for (const Case& c : cases) {
        const auto parsed = TimeStamp::parse(c.text);
        EXPECT_EQ(parsed ? TimeStamp::iso8601(*parsed) : std::string(), c.expected) << c.text;
    }
}

// Every date of the calendar from the first day of year 1 to the last of 9999 is held to the
// microsecond, far past the system clock's 1677 to 2262.
TEST(TimeStamp, HoldsEveryDateOfTheCalendar)
{
    struct Case
    {
        const char* text;
        const char* printed; // empty: refused
    };
    const Case cases[] = {
        {"0001-01-01", "0001-01-01T00:00:00.000000Z"},
        {"0400-02-29", "0400-02-29T00:00:00.000000Z"},
        {"1677-09-21T00:12:43.145224Z", "1677-09-21T00:12:43.145224Z"},
        {"1969-12-31T23:59:59.999999", "1969-12-31T23:59:59.999999Z"},
        {"1970-01-01", "1970-01-01T00:00:00.000000Z"},
        {"2000-02-29T12:30", "2000-02-29T12:30:00.000000Z"},
        {"2026-12-31T23:59:60Z", "2027-01-01T00:00:00.000000Z"},
        {"2262-04-11T23:47:16.854776Z", "2262-04-11T23:47:16.854776Z"},
        {"9999-12-31T23:59:59.999999Z", "9999-12-31T23:59:59.999999Z"},
        {"0000-01-01", ""},
        {"0100-02-29", ""},
        {"2100-02-29", ""},
        {"2026-02-29", ""},
        {"2026-04-31", ""},
        {"2026-02-30T23:59:60", ""},
        {"10000-01-01", ""},
    };
    for (const Case& c : cases) {
        const auto time = TimeStamp::parse(c.text);
        EXPECT_EQ(time ? TimeStamp::iso8601Microseconds(*time) : std::string(), c.printed)
            << c.text;
    }
}

TEST(TimeStamp, PrintsTheMillisecondAnInstantIsIn)
{
    const std::pair<long long, const char*> cases[] = {
        {999, "1970-01-01T00:00:00.000Z"},
        {-1, "1969-12-31T23:59:59.999Z"},
        {-1001, "1969-12-31T23:59:59.998Z"},
    };
    for (const auto& [microseconds, expected] : cases)
        EXPECT_EQ(TimeStamp::iso8601(ReadingTime(std::chrono::microseconds(microseconds))),
                  expected)
            << microseconds;
}

// The calendar is computed, not asked of the C library; both must agree on every day of four
// centuries, leap years and instants before 1970 included.
TEST(TimeStamp, AgreesWithTheCLibraryOnEveryDayOfFourCenturies)
{
    using namespace std::chrono;
    const auto reference = [](long long micros) {
        long long seconds = micros / 1'000'000;
        long long fraction = micros % 1'000'000;
        if (fraction < 0) {
            fraction += 1'000'000;
            --seconds;
        }
        const std::time_t whole = static_cast<std::time_t>(seconds);
        std::tm utc{};
        gmtime_r(&whole, &utc);
        char text[64];
        std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06lldZ",
                      utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min,
                      utc.tm_sec, fraction);
        return std::string(text);
    };
    // 1800-01-01 to 2200-01-01, a day and a little more each step, so the time of day and the
    // fraction wander too.
    const long long day = 86'400'000'000LL;
    for (long long micros = -5'364'662'400'000'000LL; micros < 7'258'118'400'000'000LL;
         micros += day + 3'599'999'999LL / 59) {
        const ReadingTime when{microseconds(micros)};
        const std::string text = reference(micros);
        ASSERT_EQ(TimeStamp::iso8601Microseconds(when), text);
        // To the millisecond the instant is in, before 1970 too.
        const long long millisecond = floor<milliseconds>(microseconds(micros)).count();
        ASSERT_EQ(TimeStamp::iso8601(when), reference(millisecond * 1000).substr(0, 23) + "Z");
        ASSERT_EQ(TimeStamp::parse(text), when) << text;
    }
    // Each date of the month's days 28 to 31 is a date only when the C library keeps it.
    for (const int year : {1800, 1900, 1969, 2000, 2023, 2024, 2100}) {
        for (int month = 1; month <= 12; ++month) {
            for (int monthDay = 28; monthDay <= 31; ++monthDay) {
                std::tm utc{};
                utc.tm_year = year - 1900;
                utc.tm_mon = month - 1;
                utc.tm_mday = monthDay;
                const std::time_t seconds = timegm(&utc);
                char text[16];
                std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, monthDay);
                const std::optional<ReadingTime> kept =
                    utc.tm_mday == monthDay ? std::optional<ReadingTime>(floor<microseconds>(
                                                  system_clock::from_time_t(seconds)))
                                            : std::nullopt;
                EXPECT_EQ(TimeStamp::parse(text), kept) << text;
            }
        }
    }
}
