// trace and --pcap against simulated lines: the capture file read back by tshark with the
// project's dissector agrees with what poll printed, and every fault of the line shows with its
// reason in the trace and in tshark.
#include "CsvRows.h"
#include "RunCli.h"
#include "SimulatedLine.h"
#include "TemporaryFolder.h"

#include <Trelvo/receiver/Receiver.h>
#include <TrelvoCli/output/CsvReader.h>
#include <gtest/gtest.h>
#include <map>
#include <sstream>

namespace {

using Rows = std::vector<std::vector<std::string>>;

Rows csvFile(const std::string& path)
{
    std::ifstream in(path);
    trelvocli::CsvReader reader(in);
    Rows rows;
    // Reading stops at the first result other than Row, whether that is the end of the file or
    // something unreadable.
    for (std::vector<std::string> cells; reader.next(cells) == trelvocli::CsvReader::Outcome::Row;)
        rows.push_back(cells);
    return rows;
}

// The fields of the frames that match the display filter, as tshark prints them with the
// dissector loaded. Empty rows are never returned.
Rows tsharkFields(const std::string& capture, const std::string& filter,
                  const std::vector<std::string>& fields)
{
    // -X loads the dissector, -Y applies the display filter, and -T fields with one -e per field
    // prints one line per matching frame, its values separated by tabs.
    std::vector<std::string> arguments = {"-X", std::string("lua_script:") + TRELVO_DISSECTOR_PATH,
                                          "-r", capture,
                                          "-Y", filter,
                                          "-T", "fields"};
    for (const std::string& field : fields) {
        arguments.push_back("-e");
        arguments.push_back(field);
    }
    const ChildRun run = ChildRun::run(TRELVO_TSHARK, arguments, {}, 120);
    EXPECT_FALSE(run.hung);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // A dissector error shows only in stderr, so it is checked separately from the exit code.
    EXPECT_EQ(run.err.find("Lua: Error"), std::string::npos) << run.err;
    Rows rows;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> cells;
        std::istringstream parts(line);
        for (std::string cell; std::getline(parts, cell, '\t');)
            cells.push_back(cell);
        // getline drops an empty last field. For example, "12\t" yields only "12", so an empty
        // cell is added to keep one cell per requested field.
        if (!line.empty() && line.back() == '\t')
            cells.emplace_back();
        rows.push_back(cells);
    }
    return rows;
}

// The header is row 0. A name that is not in it gives the header's size, so the row.at() call that
// follows throws instead of reading a wrong column.
std::size_t column(const Rows& rows, const std::string& name)
{
    const auto& header = rows.at(0);
    return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) - header.begin());
}

// TRELVO_TSHARK is an empty string when tshark was not found.
#define SKIP_WITHOUT_TSHARK()                                                                      \
    if (std::string(TRELVO_TSHARK).empty())                                                        \
    GTEST_SKIP() << "tshark is not installed (scripts/install-deps)"

TEST(TrelvoCliTrace, TsharkReadsFromTheCaptureTheValuesPollPrinted)
{
    SKIP_WITHOUT_TSHARK();
    SimulatedLine line(3);
    TemporaryFolder folder;
    const std::string capture = folder.file("poll.pcapng");
    const ChildRun poll = runCli({"poll", "--port", line.device(), "--passes", "2", "--csv",
                                  folder.file("poll.csv"), "--pcap", capture});
    ASSERT_FALSE(poll.hung);
    ASSERT_EQ(poll.exitCode, 0) << poll.err;
    const Rows reports = csvFile(folder.file("poll.csv"));
    // A header row, then two passes over three units.
    ASSERT_EQ(reports.size(), 1u + 2 * 3);

    // Each unit's answers, in the order they came, replayed into a record: a unit's report is
    // whole after its last average register, and must then read as poll's row.
    const Rows answers = tsharkFields(
        capture, "ovix.direction == \"answer\"",
        {"ovix.unit", "ovix.command", "ovix.register", "ovix.value", "ovix.check.status"});
    // Answers for a unit accumulate in its record across both passes, so each value of the second
    // pass overwrites the one from the first.
    std::map<unsigned int, Receiver> records;
    std::size_t report = 1;
    for (const auto& answer : answers) {
        ASSERT_EQ(answer.size(), 5u);
        EXPECT_EQ(answer[4], "good");
        const auto unit = static_cast<unsigned int>(std::stoul(answer[0]));
        const auto command = std::stoul(answer[1]);
        const auto reg = static_cast<unsigned char>(std::stoul(answer[2]));
        // The value is parsed unsigned and narrowed to short. On two's-complement targets, 65535
        // comes out as -1.
        const auto value = static_cast<short>(std::stoul(answer[3]));
        Receiver& record = records[unit];
        if (command == ReadRegisterCommand)
            record.setRegister(reg, value);
        else if (command == ReadSensorCommand)
            record.setSensor(reg, value);
        else if (command == ReadAverageCommand)
            record.setSensorAverage(reg, value);
        // Average register 3 is the last of a unit's twelve answers, so only at that point is the
        // record complete for comparison with the next CSV row.
        if (command != ReadAverageCommand || reg != 3)
            continue;
        ASSERT_LT(report, reports.size());
        const auto& row = reports[report++];
        // report has already moved on to the next row, so the row just taken is report - 1.
        SCOPED_TRACE("report " + std::to_string(report - 1));
        const std::map<std::string, int> expected = {
            {"unit", static_cast<int>(unit)},
            {"sensor0", record.sensor0},
            {"sensor1", record.sensor1},
            {"sensor2", record.sensor2},
            {"sensor3", record.sensor3},
            {"sensor0avg", record.sensor0avg},
            {"sensor1avg", record.sensor1avg},
            {"sensor2avg", record.sensor2avg},
            {"sensor3avg", record.sensor3avg},
            {"inertia", record.scale},
            {"threshold", record.offset},
            {"pulseLengthUs", record.pulseWidthMicroseconds()},
            {"pulseLengthTicks", record.pulseWidth},
            {"deadTimeUs", record.deadTimeMicroseconds()},
            {"deadTimeTicks", record.deadTime}};
        for (const auto& [name, number] : expected)
            EXPECT_EQ(row.at(column(reports, name)), std::to_string(number)) << name;
    }
    // Every CSV row was matched by exactly one completed record, with none left over.
    EXPECT_EQ(report, reports.size());

    // Requests go out, answers come in, one interface named after the port.
    const Rows requests = tsharkFields(capture, "frame.packet_flags_direction == 2",
                                       {"ovix.direction", "frame.interface_name"});
    ASSERT_FALSE(requests.empty());
    for (const auto& request : requests)
        EXPECT_EQ(request, (std::vector<std::string>{"request", line.device()}));
    const Rows matched = tsharkFields(capture, "ovix.latency", {"ovix.request_in"});
    // Each answer carries ovix.latency only when it was paired with its request, so equal counts
    // mean every answer was paired.
    EXPECT_EQ(matched.size(), answers.size());
}

struct FaultCase
{
    const char* name;
    ovixsim::Faults faults;
    // The trace's verdict on the frames the fault spoils, and words of its detail.
    const char* verdict;
    const char* detail;
    // A display filter that finds those frames in tshark.
    const char* tsharkFilter;
};

std::vector<FaultCase> faultCases()
{
    std::vector<FaultCase> cases;
    // Each case starts from default Faults, and its spoil callback turns on the one fault under
    // test.
    const auto add = [&cases](const char* name, auto spoil, const char* verdict, const char* detail,
                              const char* filter) {
        ovixsim::Faults faults;
        spoil(faults);
        cases.push_back({name, faults, verdict, detail, filter});
    };
    add(
        "garbage", [](ovixsim::Faults& f) { f.garbageBytes = 5; }, "garbage",
        "garbage between frames", "ovix.not_a_frame");
    add(
        "split", [](ovixsim::Faults& f) { f.splitDelivery = true; }, "answer",
        "split frame, joined from 2 reads (8+8 bytes)", "ovix.split");
    // Each answer due to the request before: the engine sends every request again after its
    // time-out, so each first send is answered only after it (a stale answer of a request
    // already answered is in the trace's own table of cases).
    add(
        "late by one", [](ovixsim::Faults& f) { f.lateByOne = true; }, "late",
        "late answer, after its request's time-out", "ovix.refused contains \"late answer\"");
    // 400 ms of delay against the --timeout 100 the test passes makes every answer arrive after
    // its request has timed out.
    add(
        "late", [](ovixsim::Faults& f) { f.slowMs = 400; }, "late",
        "late answer, after its request's time-out", "ovix.refused contains \"late answer\"");
    add(
        "bad check", [](ovixsim::Faults& f) { f.badCheck = true; }, "bad-check", "bad check byte",
        "ovix.check.bad && ovix.check.status == \"bad\"");
    add(
        "zero lead", [](ovixsim::Faults& f) { f.zeroLeadByte = true; }, "zero-lead", "lead byte 00",
        "ovix.refused contains \"lead byte 00\"");
    add(
        "invalid hex", [](ovixsim::Faults& f) { f.invalidHex = true; }, "malformed",
        "malformed or cut-short frame", "ovix.not_a_frame");
    return cases;
}

TEST(TrelvoCliTrace, EachFaultOfTheLineShowsWithItsReasonInTheTraceAndInTshark)
{
    SKIP_WITHOUT_TSHARK();
    for (const FaultCase& fault : faultCases()) {
        SCOPED_TRACE(fault.name);
        // Paced, because the late cases depend on the line answering at its real speed and not at
        // once.
        SimulatedLine line(2, fault.faults, true);
        TemporaryFolder folder;
        const std::string capture = folder.file("trace.pcapng");
        const ChildRun trace =
            runCli({"trace", "--port", line.device(), "--duration", "2", "--timeout", "100",
                    "--csv", folder.file("trace.csv"), "--pcap", capture});
        ASSERT_FALSE(trace.hung);
        const Rows rows = csvFile(folder.file("trace.csv"));
        // More than one row means the header plus at least one frame.
        ASSERT_GT(rows.size(), 1u) << trace.err;
        const std::size_t verdict = column(rows, "verdict");
        const std::size_t detail = column(rows, "detail");
        // rows.begin() + 1 skips the header. The fault counts as shown if any one frame carries
        // both the verdict and the detail.
        const bool shown = std::any_of(rows.begin() + 1, rows.end(), [&](const auto& row) {
            return row.at(verdict) == fault.verdict &&
                   row.at(detail).find(fault.detail) != std::string::npos;
        });
        EXPECT_TRUE(shown) << fileText(folder.file("trace.csv"));
        // The fault must also be visible in the capture through the dissector, not only in the
        // trace's own CSV.
        EXPECT_FALSE(tsharkFields(capture, fault.tsharkFilter, {"frame.number"}).empty());
    }
}

TEST(TrelvoCliTrace, TracePrintsEveryFrameAndEachUnitsAnswerTimes)
{
    SimulatedLine line(2);
    const ChildRun trace = runCli({"trace", "--port", line.device(), "--passes", "1"});
    ASSERT_FALSE(trace.hung);
    ASSERT_EQ(trace.exitCode, 0) << trace.err;
    // The search, then twelve registers of each unit: a request and its answer each.
    const std::string& out = trace.out;
    std::size_t requests = 0;
    std::size_t answers = 0;
    std::istringstream lines(out);
    std::vector<std::string> summary;
    for (std::string text; std::getline(lines, text);) {
        if (text.find("  >  <") != std::string::npos)
            ++requests;
        else if (text.find("  <  <") != std::string::npos)
            ++answers;
        else
            summary.push_back(text);
    }
    // The search request plus twelve requests for each of the two units, which is 25 in all. Every
    // request is answered.
    EXPECT_EQ(requests, 1u + 2 * 12) << out;
    EXPECT_EQ(answers, requests) << out;
    EXPECT_NE(out.find("  >  <00010301000003>  unit 1 read sensor 1\n"), std::string::npos);
    // Lines that are not frames are the table's header and one row per unit.
    ASSERT_EQ(summary.size(), 3u) << out;
    std::istringstream header(summary[0]);
    std::vector<std::string> words;
    for (std::string word; header >> word;)
        words.push_back(word);
    // The header splits on whitespace, so each unit label "ms" becomes a word of its own.
    EXPECT_EQ(words, (std::vector<std::string>{"port", "unit", "answers", "retries", "time-outs",
                                               "median", "ms", "p95", "ms", "max", "ms"}));
    for (unsigned int unit = 1; unit <= 2; ++unit) {
        std::istringstream row(summary[unit]);
        std::string port, number, answered, retries, timeOuts;
        double median = 0, p95 = 0, maximum = 0;
        // The three timing columns are read as numbers, in the order median, p95, max.
        row >> port >> number >> answered >> retries >> timeOuts >> median >> p95 >> maximum;
        EXPECT_EQ(port, line.device());
        EXPECT_EQ(number, std::to_string(unit));
        EXPECT_EQ(answered, "12");
        EXPECT_EQ(retries, "0");
        EXPECT_EQ(timeOuts, "0");
        EXPECT_GT(median, 0.0);
        EXPECT_LE(median, p95);
        EXPECT_LE(p95, maximum);
    }
}

TEST(TrelvoCliTrace, ACaptureFileThatCannotBeWrittenStopsBeforeTheLineIsUsed)
{
    SimulatedLine line(2);
    for (const char* command : {"poll", "trace"}) {
        SCOPED_TRACE(command);
        const ChildRun run = runCli({command, "--port", line.device(), "--passes", "1", "--pcap",
                                     "/nonexistent-folder/capture.pcapng"});
        ASSERT_FALSE(run.hung);
        // Both commands stop with exit code 5 and print nothing to stdout.
        EXPECT_EQ(run.exitCode, 5);
        EXPECT_NE(run.err.find("cannot write /nonexistent-folder/capture.pcapng"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(run.out, "");
    }
    // Not a byte went out: the line would have answered the search.
    EXPECT_TRUE(line.simulator().requests().empty());
}

TEST(TrelvoCliTrace, ACaptureThatStopsGrowingEndsPollWithTheReason)
{
    SimulatedLine line(2);
    TemporaryFolder folder;
    const std::string capture = folder.file("full.pcapng");
    // As on a full disk: the writer's writes fail once the file holds 2000 bytes.
    const ChildRun poll = ChildRun::run(
        TRELVO_CLI_PATH,
        {"poll", "--port", line.device(), "--passes", "2", "--csv", "-", "--pcap", capture}, {}, 60,
        2000);
    ASSERT_FALSE(poll.hung);
    EXPECT_EQ(poll.exitCode, 5);
    // "File too large" is the system's error text for a write past the file size limit.
    EXPECT_NE(poll.err.find("cannot write " + capture + ": File too large"), std::string::npos)
        << poll.err;
    // The line was polled to the end all the same.
    EXPECT_EQ(csvRows(poll.out).size(), 1u + 2 * 2) << poll.out;
}

} // namespace
