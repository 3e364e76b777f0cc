// One table of a report's fields, held to every output read from the outside: poll's, history's
// and dump's CSV files, the readings table's columns and row, the README and the dashboard. A
// field added to the table and forgotten in one of them fails here.
#include "CsvRows.h"
#include "KeptReadings.h"
#include "RunCli.h"
#include "SimulatedLine.h"
#include "TemporaryFolder.h"

#include <KestoDb/KSqLite.h>
#include <Trelvo/readings/ReadingFields.h>
#include <algorithm>
#include <gtest/gtest.h>
#include <kesto/KOwnedConnection.h>
#include <map>
#include <regex>
#include <set>

namespace {

using trelvo::ReadingFields;

std::vector<std::string> namesWhere(bool (*keep)(const ReadingFields::Field&))
{
    return ReadingFields::names(ReadingFields::where(keep));
}

// The first row of a unit in a CSV file, by column name.
std::map<std::string, std::string> rowOfUnit(const std::vector<CsvRow>& rows,
                                             const std::string& unitNumber)
{
    std::map<std::string, std::string> named;
    if (rows.empty())
        return named;
    const CsvRow& header = rows.front();
    const auto unit = std::find(header.begin(), header.end(), "unit") - header.begin();
    for (auto row = rows.begin() + 1; row != rows.end(); ++row)
        if (row->size() == header.size() && (*row)[static_cast<std::size_t>(unit)] == unitNumber) {
            for (std::size_t index = 0; index < header.size(); ++index)
                named[header[index]] = (*row)[index];
            break;
        }
    return named;
}

} // namespace

// Unit 3 never answers: in the first pass its exchange is tried three times (two retries, one
// time-out), so its link counts differ and a swap of retries and timeOuts in any output, the
// database row among them, shows.
TEST(TrelvoCliFields, EveryOutputNamesTheTablesFieldsInItsOrder)
{
    ovixsim::Faults faults;
    faults.deadUnit = 3;
    SimulatedLine line(3, faults);
    const std::string folder = line.dataFolder();
    const std::string database = folder + "/plant.sqlite";
    const ChildRun poll =
        runCli({"poll", "--port", line.device(), "--passes", "1", "--timeout", "100", "--retries",
                "2", "--station", "north", "--db", database, "--csv", folder + "/poll.csv"});
    ASSERT_EQ(poll.exitCode, 1) << "unit 3 stayed silent\n" << poll.err;
    const ChildRun history =
        runCli({"history", "--db", database, "--csv", folder + "/history.csv"});
    ASSERT_EQ(history.exitCode, 0) << history.err;
    const ChildRun dump = runCli({"dump", "--port", line.device(), "--timeout", "100", "--retries",
                                  "0", "--csv", folder + "/dump.csv"});
    ASSERT_EQ(dump.exitCode, 1) << dump.err;

    const std::vector<CsvRow> polled = csvRows(fileText(folder + "/poll.csv"));
    const std::vector<CsvRow> kept = csvRows(fileText(folder + "/history.csv"));
    const std::vector<CsvRow> dumped = csvRows(fileText(folder + "/dump.csv"));
    ASSERT_FALSE(polled.empty());
    ASSERT_FALSE(kept.empty());
    ASSERT_FALSE(dumped.empty());
    EXPECT_EQ(polled.front(), ReadingFields::names());
    EXPECT_EQ(kept.front(), namesWhere(ReadingFields::kept));
    EXPECT_EQ(dumped.front(), namesWhere([](const ReadingFields::Field& field) {
                  return field.role == ReadingFields::Role::Time ||
                         field.role == ReadingFields::Role::Identity ||
                         field.role == ReadingFields::Role::Configuration;
              }));

    // The table's columns are the fields' columns, under the names stored tables have.
    std::set<std::string> columns, fieldColumns;
    for (const auto& column : rowsOf(database, "PRAGMA table_info(readings)"))
        columns.insert(column.at("name"));
    for (const ReadingFields::Field& field : ReadingFields::all())
        if (field.column)
            fieldColumns.insert(field.column);
    EXPECT_EQ(columns, fieldColumns);

    // Unit 3's outage: two retries and one time-out, in the CSV, the row and history.
    const auto row = rowsOf(database, "SELECT online, answers, retries, timeouts FROM readings "
                                      "WHERE unit = 3");
    ASSERT_EQ(row.size(), 1u);
    EXPECT_EQ(row[0], (std::map<std::string, std::string>{
                          {"online", "0"}, {"answers", "0"}, {"retries", "2"}, {"timeouts", "1"}}));
    for (const auto& [output, rows] : {std::pair{"poll", &polled}, std::pair{"history", &kept}}) {
        SCOPED_TRACE(output);
        const auto three = rowOfUnit(*rows, "3");
        ASSERT_FALSE(three.empty());
        EXPECT_EQ(three.at("retries"), "2");
        EXPECT_EQ(three.at("timeOuts"), "1");
        EXPECT_EQ(three.at("online"), "0");
        EXPECT_EQ(three.at("inertia"), "");
    }
    // A report is one reading: the CSV row and the kept row carry the same time.
    for (const std::string unit : {"1", "2", "3"}) {
        SCOPED_TRACE("unit " + unit);
        const auto polledRow = rowOfUnit(polled, unit);
        const auto keptRow = rowOfUnit(kept, unit);
        ASSERT_FALSE(polledRow.empty() || keptRow.empty());
        EXPECT_EQ(polledRow.at("time"), keptRow.at("time"));
    }
}

// The README's table of fields lists every field in the table's order with its unit and
// column; the dashboard's table of kept readings names each column it shows by its field.
TEST(TrelvoCliFields, TheReadmeAndTheDashboardNameTheTablesFields)
{
    const std::string readme = fileText(std::string(TRELVO_SOURCE_DIR) + "/README.md");
    const std::size_t section = readme.find("### The fields of a report");
    ASSERT_NE(section, std::string::npos);
    const std::string table = readme.substr(section, readme.find("\n#", section + 1) - section);
    const std::regex row(R"(\n\| `(\w+)` \| *(µs|ticks|count)? *\| *(?:`(\w+)`)? *\|)");
    std::vector<std::string> names;
    for (auto match = std::sregex_iterator(table.begin(), table.end(), row);
         match != std::sregex_iterator(); ++match) {
        const auto field =
            std::find_if(ReadingFields::all().begin(), ReadingFields::all().end(),
                         [&](const ReadingFields::Field& f) { return f.name == (*match)[1]; });
        ASSERT_NE(field, ReadingFields::all().end()) << (*match)[0];
        names.push_back((*match)[1]);
        const std::map<ReadingFields::Unit, std::string> units = {
            {ReadingFields::Unit::None, ""},
            {ReadingFields::Unit::Microseconds, "µs"},
            {ReadingFields::Unit::Ticks, "ticks"},
            {ReadingFields::Unit::Count, "count"}};
        EXPECT_EQ((*match)[2].str(), units.at(field->unit)) << field->name;
        EXPECT_EQ((*match)[3].str(), field->column ? field->column : "") << field->name;
    }
    EXPECT_EQ(names, ReadingFields::names());

    const std::string dashboard =
        fileText(std::string(TRELVO_SOURCE_DIR) + "/packaging/monitoring/trelvo-dashboard.json");
    const std::size_t select = dashboard.find("SELECT DISTINCT ON (port, unit)");
    ASSERT_NE(select, std::string::npos);
    const std::string sql =
        dashboard.substr(select, dashboard.find("FROM readings", select) - select);
    // Each kept field but the microseconds, which the table does not hold, as its column or
    // renamed to the field.
    for (const ReadingFields::Field& field : ReadingFields::where(ReadingFields::kept)) {
        if (field.unit == ReadingFields::Unit::Microseconds)
            continue;
        const std::string name = field.name;
        const std::string quoted = "\\\"" + name + "\\\"";
        const bool shown =
            name == field.column
                ? std::regex_search(sql, std::regex(R"([ ,n](\\")?)" + name + R"((\\")?[,\\])"))
                : sql.find(" AS " + name + ",") != std::string::npos ||
                      sql.find(" AS " + quoted) != std::string::npos;
        EXPECT_TRUE(shown) << name << " in " << sql;
    }
}
