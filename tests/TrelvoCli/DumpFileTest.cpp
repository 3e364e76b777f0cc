// configure --from reads dump files as spreadsheets save them, refuses what is none with the
// line and the reason, and never takes in more of a line than the longest one it reads.
#include <TrelvoCli/output/DumpFile.h>
#include <algorithm>
#include <gtest/gtest.h>
#include <iterator>
#include <sstream>
#include <streambuf>

namespace {

using trelvocli::DumpFile;

const std::string header = "unit,inertia,threshold,pulseLengthTicks,deadTimeTicks";

// The configuration read as inertia/threshold/pulse ticks/dead time ticks, or the error.
std::string read(std::istream& text)
{
    std::string error;
    const auto configuration = DumpFile::configuration(text, "dump.csv", error);
    if (!configuration)
        return error;
    return std::to_string(configuration->inertia) + "/" + std::to_string(configuration->threshold) +
           "/" + std::to_string(configuration->pulseLengthTicks) + "/" +
           std::to_string(configuration->deadTimeTicks);
}

std::string read(const std::string& text)
{
    std::istringstream stream(text);
    return read(stream);
}

// One line without end, handed out a block at a time up to a bound, counting what was taken.
class EndlessLine : public std::streambuf
{
public:
    EndlessLine() { std::fill(std::begin(block_), std::end(block_), 'x'); }
    std::size_t handedOut() const { return handedOut_; }

protected:
    int_type underflow() override
    {
        if (handedOut_ >= bound)
            return traits_type::eof();
        setg(block_, block_, block_ + sizeof block_);
        handedOut_ += sizeof block_;
        return traits_type::to_int_type(block_[0]);
    }

private:
    static constexpr std::size_t bound = 64 << 20;
    char block_[4096];
    std::size_t handedOut_ = 0;
};

} // namespace

TEST(TrelvoCliDumpFile, ReadsWhatSpreadsheetsSave)
{
    const std::string unit1 = "1,3,50,80,750";
    const std::string quotedHeader =
        "\"unit\",\"inertia\",\"threshold\",\"pulseLengthTicks\",\"deadTimeTicks\"";
    // A dump of the earlier version: the registers under their former names, the times in
    // microseconds beside the ticks that are read.
    const std::string formerHeader =
        "time,unit,scale,offset,pulseWidth,pulseWidthTicks,deadTime,deadTimeTicks";
    const struct
    {
        const char* name;
        std::string text;
        std::string read;
    } cases[] = {
        {"as dump writes it", header + "\n" + unit1 + "\n2,3,50,80,750\n", "3/50/80/750"},
        {"CRLF line ends", header + "\r\n" + unit1 + "\r\n2,3,50,80,750\r\n", "3/50/80/750"},
        {"no line end at the end", header + "\r\n" + unit1, "3/50/80/750"},
        {"a byte order mark", "\xEF\xBB\xBF" + header + "\n" + unit1 + "\n", "3/50/80/750"},
        {"every cell quoted",
         "\xEF\xBB\xBF" + quotedHeader + "\r\n\"1\",\"3\",\"50\",\"80\",\"750\"\r\n",
         "3/50/80/750"},
        {"commas and doubled quotes in a quoted cell",
         "note," + header + "\n\"a, \"\"b\"\", c\"," + unit1 + "\n", "3/50/80/750"},
        {"a line of the longest length, and its CR",
         header + "\n" + unit1 + "," + std::string(4096 - unit1.size() - 1, 'x') + "\r\n",
         "3/50/80/750"},
        {"one character more",
         header + "\n" + unit1 + "," + std::string(4096 - unit1.size(), 'x') + "\r\n",
         "dump.csv line 2 is longer than 4096 characters"},
        {"a long line further down",
         header + "\n" + unit1 + "\n" + unit1 + "," + std::string(5000, 'x') + "\n",
         "dump.csv line 3 is longer than 4096 characters"},
        {"a quote left open", header + "\n\"" + unit1 + "\n",
         "dump.csv line 2 holds no register values"},
        {"an empty file", "", "dump.csv is an empty file"},
        {"a byte order mark alone", "\xEF\xBB\xBF", "dump.csv is an empty file"},
        {"the earlier version's names", formerHeader + "\nt,1,3,50,516,80,4845,750\n",
         "3/50/80/750"},
        {"times in microseconds only",
         "unit,inertia,threshold,pulseLengthUs,deadTimeUs\n1,3,50,516,4845\n",
         "dump.csv is no 'dump --csv' file: it has no column pulseLengthTicks"},
        {"a line end alone", "\r\n", "dump.csv is an empty file"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(read(c.text), c.read) << c.name;
}

TEST(TrelvoCliDumpFile, NeverTakesInALongLineWhole)
{
    EndlessLine line;
    std::istream text(&line);
    EXPECT_EQ(read(text), "dump.csv line 1 is longer than 4096 characters");
    EXPECT_LE(line.handedOut(), 2u * 4096);
}

TEST(TrelvoCliDumpFile, NamesAtMostTenUnitsThatDisagree)
{
    const std::string legend = " (inertia/threshold/pulse ticks/dead time ticks)";
    // Odd units hold one threshold, even units another, and the last unit a third.
    std::string alternating = header + "\n";
    for (int unit = 1; unit <= 25; ++unit)
        alternating += std::to_string(unit) + ",3," +
                       std::to_string(unit == 25 ? 70 : 50 + unit % 2) + ",80,750\n";
    // Every unit of a long file holds values of its own.
    std::string distinct = header + "\n";
    for (int unit = 1; unit <= 20000; ++unit)
        distinct += std::to_string(unit) + ",3,50,80," + std::to_string(unit + 1) + "\r\n";
    const std::pair<std::string, std::string> cases[] = {
        {alternating, "the units in dump.csv do not agree: units 1, 3, 5, 7, 9 and 7 more hold "
                      "3/51/80/750; units 2, 4, 6, 8, 10 and 7 more hold 3/50/80/750; 1 more "
                      "units hold other values" +
                          legend},
        {distinct, "the units in dump.csv do not agree: units 1 hold 3/50/80/2; units 2 hold "
                   "3/50/80/3; units 3 hold 3/50/80/4; units 4 hold 3/50/80/5; units 5 hold "
                   "3/50/80/6; units 6 hold 3/50/80/7; units 7 hold 3/50/80/8; units 8 hold "
                   "3/50/80/9; units 9 hold 3/50/80/10; units 10 hold 3/50/80/11; 19990 more "
                   "units hold other values" +
                       legend},
    };
    for (const auto& [text, message] : cases)
        EXPECT_EQ(read(text), message);
}
