/*
 * Checks KTableModel::exportCsv. The header comes from the first record's sorted lower-case names,
 * and each later record gives its values by position. An optional leading column numbers the rows
 * from 1. Fields holding a comma, quote, carriage return or line feed are quoted, with inner
 * quotes doubled. tableOf builds a model record by record, contentOf reads a written file back
 * byte for byte, and readWithPython parses the files with an outside CSV reader.
 */
#include <KestoDb/KTableModel.h>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <TemporaryFolder.h>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using kesto::KRecord;
using kesto::KTableModel;
using Row = std::map<std::string, std::string>;
using Lines = std::vector<std::vector<std::string>>;

namespace {

KTableModel tableOf(const std::vector<Row>& rows)
{
    KTableModel table;
    for (const auto& row : rows) {
        KRecord record;
        for (const auto& [name, value] : row) {
            // Names go through value(name, value), so they are lower-cased before the model sees
            // them.
            record.value(&name, &value);
        }
        table.addRecord(&record);
    }
    return table;
}

std::string contentOf(const std::string& path)
{
    // Binary mode keeps line endings exactly as written, so expected strings compare byte for
    // byte.
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Python's csv module reads the files: an independent reader of the common CSV rules.
std::vector<Lines> readWithPython(const std::vector<std::string>& paths)
{
    // The script takes the paths as arguments and prints one JSON array holding each file's rows.
    // It opens the files with newline='' so quoted line breaks stay inside their fields.
    QStringList arguments{"-c", "import csv, json, sys\n"
                                "tables = []\n"
                                "for path in sys.argv[1:]:\n"
                                "    with open(path, newline='', encoding='utf-8') as f:\n"
                                "        tables.append(list(csv.reader(f)))\n"
                                "print(json.dumps(tables))\n"};
    for (const auto& path : paths) {
        arguments.append(QString::fromStdString(path));
    }
    QProcess python;
    python.start("python3", arguments);
    EXPECT_TRUE(python.waitForFinished(60000));
    // A failed run is reported with the interpreter's error output, and its empty output then
    // parses to no tables.
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    std::vector<Lines> tables;
    for (const auto& table : QJsonDocument::fromJson(python.readAllStandardOutput()).array()) {
        Lines lines;
        for (const auto& line : table.toArray()) {
            std::vector<std::string> fields;
            for (const auto& field : line.toArray()) {
                fields.push_back(field.toString().toStdString());
            }
            lines.push_back(fields);
        }
        tables.push_back(lines);
    }
    return tables;
}

} // namespace

TEST(KTableModelCsv, WritesHeaderAndValuesByPosition)
{
    TemporaryFolder folder;
    std::string path = folder.file("table.csv");
    const struct
    {
        std::vector<Row> rows;
        bool numbered;
        std::string expected;
    } cases[] = {
        {{{{"offset", "12"}, {"scale", "3"}}, {{"offset", "15"}, {"scale", "4"}}},
         false,
         "offset,scale\n12,3\n15,4\n"},
        {{{{"offset", "12"}, {"scale", "3"}}, {{"offset", "15"}, {"scale", "4"}}},
         true,
         " ,offset,scale\n1,12,3\n2,15,4\n"},
        {{{{"scale", "3"}, {"offset", "1"}, {"deadtime", "750"}}},
         false,
         "deadtime,offset,scale\n750,1,3\n"},
        // Later records give their values by position: fewer pad, more are cut.
        {{{{"a", "1"}, {"b", "2"}}, {{"z", "9"}}, {{"a", "1"}, {"b", "2"}, {"c", "3"}}},
         true,
         " ,a,b\n1,1,2\n2,9,\n3,1,2\n"},
        {{{}, {{"a", "1"}}}, true, " \n1\n2\n"},
        {{{{"note", " spaced\ttab "}, {"x", ""}}}, false, "note,x\n spaced\ttab ,\n"},
    };
    // The header sorts the first record's names, so scale, offset, deadtime come out as
    // deadtime,offset,scale. With numbering a " " field leads and rows count from 1. An empty
    // first record leaves only that column, so later values are all cut off. Spaces and tabs are
    // not quoted.
    for (const auto& c : cases) {
        KTableModel table = tableOf(c.rows);
        EXPECT_TRUE(table.exportCsv(path, c.numbered)) << c.expected;
        EXPECT_EQ(contentOf(path), c.expected);
    }
}

TEST(KTableModelCsv, NothingToWriteOrNowhereToWriteGivesFalse)
{
    TemporaryFolder folder;
    std::string path = folder.file("table.csv");
    KTableModel empty;
    // An empty model and a model whose only record has no pairs both fail.
    EXPECT_FALSE(empty.exportCsv(path, true));
    KTableModel noPairs = tableOf({{}});
    EXPECT_FALSE(noPairs.exportCsv(path, false));
    EXPECT_FALSE(std::ifstream(path).good()) << "no file is created";

    KTableModel table = tableOf({{{"a", "1"}}});
    std::string unreachable = folder.file("missing/table.csv");
    EXPECT_FALSE(table.exportCsv(unreachable, false));
    EXPECT_FALSE(std::ifstream(unreachable).good());
    std::string full = "/dev/full";
    // Every write to /dev/full fails for lack of space, so the export must check its writes and
    // not only the open.
    EXPECT_FALSE(table.exportCsv(full, false)) << "a failed write is no success";

    // A large file is written first, so the one-row export over it must leave none of the earlier
    // bytes behind.
    std::vector<Row> many(1000, {{"a", "a long value that fills the file"}});
    KTableModel big = tableOf(many);
    ASSERT_TRUE(big.exportCsv(path, true));
    ASSERT_TRUE(table.exportCsv(path, false));
    EXPECT_EQ(contentOf(path), "a\n1\n") << "an existing file is overwritten completely";
}

TEST(KTableModelCsv, AnIndependentReaderGetsBackExactlyTheValues)
{
    TemporaryFolder folder;
    const std::vector<std::string> values{
        "plain",       "comma, inside",      "\"quoted\"", "say \"hi\", then go",
        "line\nbreak", "carriage\r\nreturn", "",           " spaced ",
        "trailing\"",  "caf\xc3\xa9",
    };
    std::vector<Row> rows;
    for (const auto& value : values) {
        // Each value appears twice, under "text" and under a name with a comma and capitals that
        // comes back lower-cased and quoted in the header. The ids keep the rows in order.
        rows.push_back({{"id", std::to_string(rows.size())}, {"text", value}, {"Odd,Name", value}});
    }
    KTableModel table = tableOf(rows);
    std::vector<std::string> paths;
    std::vector<Lines> expected;
    for (const bool numbered : {false, true}) {
        std::string path = folder.file(numbered ? "numbered.csv" : "plain.csv");
        ASSERT_TRUE(table.exportCsv(path, numbered));
        paths.push_back(path);
        // Header names sort as id, odd,name, text. With numbering a " " column leads and each line
        // starts with its 1-based number.
        Lines lines{numbered ? std::vector<std::string>{" ", "id", "odd,name", "text"}
                             : std::vector<std::string>{"id", "odd,name", "text"}};
        for (std::size_t index = 0; index < values.size(); ++index) {
            std::vector<std::string> line{std::to_string(index), values[index], values[index]};
            if (numbered) {
                line.insert(line.begin(), std::to_string(index + 1));
            }
            lines.push_back(line);
        }
        expected.push_back(lines);
    }
    EXPECT_EQ(readWithPython(paths), expected);
}

// The check for quoting reads a field eight bytes at a time: put each special byte at every place
// of fields ending before, at and after a word's end, beside bytes that differ from a special one
// only in the high bit or the lowest bits, which must not be taken for it.
TEST(KTableModelCsv, QuotesAFieldExactlyWhenASpecialByteStandsAnywhereInIt)
{
    const std::string specials = ",\"\r\n";
    const std::string lookalikes = "\xac\xa2\x8d\x8a+-#!\x0b\x0c\x0e\xff";
    std::vector<Row> rows;
    std::string expected = "v\n";
    // Sizes 1 to 25 cover three full eight-byte words and part of a fourth, and each probe byte is
    // tried at every place.
    for (std::size_t size = 1; size <= 25; ++size) {
        for (std::size_t place = 0; place < size; ++place) {
            for (const char c : specials + lookalikes) {
                // The filler is 0xff, or 'x' when the probe is 0xff itself, so the probe is the
                // only byte of its kind in the field.
                std::string field(size, c == '\xff' ? 'x' : '\xff');
                field[place] = c;
                rows.push_back({{"v", field}});
                // A field holding only lookalikes is expected as written. One holding a special
                // byte is wrapped in quotes, with a quote byte doubled where it stands.
                if (specials.find(c) == std::string::npos) {
                    expected += field + "\n";
                } else {
                    const std::string doubled = c == '"' ? "\"\"" : std::string(1, c);
                    expected +=
                        "\"" + field.substr(0, place) + doubled + field.substr(place + 1) + "\"\n";
                }
            }
        }
    }
    TemporaryFolder folder;
    std::string path = folder.file("table.csv");
    ASSERT_TRUE(tableOf(rows).exportCsv(path, false));
    EXPECT_EQ(contentOf(path), expected);
}
