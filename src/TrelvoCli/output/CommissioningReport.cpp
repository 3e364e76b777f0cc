/*
 * Turns a CommissioningRecord into the text of a file. csv() writes one row per unit carrying the
 * record's facts, the requested, before and after registers and the verdict, while html() builds a
 * printable page of summary, facts, a units table and signature lines. Both take register texts
 * from registerTexts, so an unread configuration shows as "not read" in every column, and both
 * judge units through the record's verdict(). forFile() picks between them by the path's
 * extension.
 */
#include <Trelvo/readings/CsvWriter.h>
#include <Trelvo/readings/TimeStamp.h>
#include <Trelvo/receiver/ReceiverTicks.h>
#include <TrelvoCli/output/CommissioningReport.h>
#include <TrelvoCli/output/RegisterText.h>
#include <cstring>
#include <ctime>
#include <kesto/KStringUtil.h>
#include <sstream>
#include <vector>

namespace trelvocli {

using trelvo::CsvWriter;

using trelvo::TimeStamp;

namespace {

// There are six columns per register set, in the order registerTexts returns them; htmlColumns
// indexes into both.
const char* const registerNames[] = {"inertia",         "threshold",
                                     "pulse length us", "pulse length ticks",
                                     "dead time us",    "dead time ticks"};
// The HTML table shows times in microseconds only; the ticks stand in the reason.
const std::size_t htmlColumns[] = {0, 1, 2, 4};
const char* const notRead = "not read";

// Register values as the operator set them: times in exact microseconds and in ticks.
std::vector<std::string> registerTexts(const std::optional<ConfigurationRegisters>& registers)
{
    // Without registers, each of the six columns reads "not read", so the CSV row keeps its width
    // and the HTML table its cells.
    if (!registers)
        return std::vector<std::string>(std::size(registerNames), notRead);
    const ConfigurationRegisters& r = *registers;
    return {std::to_string(r.inertia),
            std::to_string(r.threshold),
            exactMicroseconds(r.pulseLengthTicks),
            std::to_string(r.pulseLengthTicks),
            exactMicroseconds(r.deadTimeTicks),
            std::to_string(r.deadTimeTicks)};
}

std::string localTime(std::chrono::system_clock::time_point when)
{
    // Formats in the local time zone with its name and offset; when localtime_r fails, the buffer
    // stays empty and an empty string comes back.
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    char text[64] = "";
    if (::localtime_r(&seconds, &local) != nullptr)
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %Z (UTC%z)", &local);
    return text;
}

std::string numbers(const std::vector<unsigned int>& units)
{
    std::string text;
    for (const unsigned int unit : units)
        text += (text.empty() ? "" : ", ") + std::to_string(unit);
    // Lists the unit numbers comma-separated for the facts table, or "none" for an empty list.
    return text.empty() ? "none" : text;
}

std::string escaped(const std::string& text)
{
    std::string out;
    // Replaces the five characters that carry meaning in HTML text or attribute values with
    // entities; all other bytes pass unchanged.
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

bool endsWith(const std::string& text, const char* end)
{
    const std::size_t length = std::strlen(end);
    // Compares only the last strlen(end) characters; a text shorter than the ending never matches.
    return text.size() >= length && text.compare(text.size() - length, length, end) == 0;
}

// No page size of its own: it prints on whatever paper the printer holds, A4 or Letter.
const char* const style = R"(@page { margin: 15mm 12mm; }
body { font-family: sans-serif; font-size: 10pt; margin: 2em; color: #111; }
h1 { font-size: 1.4em; margin: 0 0 0.4em; }
p.summary { font-size: 1.15em; font-weight: bold; margin: 0 0 0.8em; }
table { border-collapse: collapse; margin-bottom: 1.2em; }
th, td { border: 1px solid #888; padding: 0.25em 0.5em; text-align: right; }
th { background: #eee; }
th[colspan] { text-align: center; }
table.facts th, table.facts td, td.text, th.text { text-align: left; }
table.units { width: 100%; }
thead { display: table-header-group; }
tr { break-inside: avoid; }
td.differs { background: #fcc; font-weight: bold; outline: 2px solid #b00; outline-offset: -2px; }
td.fail { color: #b00; font-weight: bold; }
div.signature { break-inside: avoid; margin-top: 3em; display: flex; gap: 3em; }
div.signature p { border-top: 1px solid #111; padding-top: 0.3em; min-width: 14em; margin: 0; }
@media print { body { margin: 0; } td.differs, th { -webkit-print-color-adjust: exact; print-color-adjust: exact; } }
)";

} // namespace

std::string CommissioningReport::csv(const CommissioningRecord& record)
{
    std::ostringstream out;
    CsvWriter writer(out);
    std::vector<std::string> header = {"time", "local time", "program",  "station",
                                       "port", "device",     "operator", "unit"};
    // The header has 29 columns: eight facts, six register names under each of asked, before and
    // after, then result, reason and summary.
    for (const char* stage : {"asked", "before", "after"})
        for (const char* name : registerNames)
            header.push_back(std::string(stage) + " " + name);
    for (const char* name : {"result", "reason", "summary"})
        header.emplace_back(name);
    writer.writeRow(header);
    // The summary is computed once for the whole file, and every row repeats it.
    const std::string summary = record.summary();
    for (const UnitCommissioning& unit : record.units) {
        std::vector<std::string> row = {TimeStamp::iso8601(record.time),
                                        localTime(record.time),
                                        record.program,
                                        record.station,
                                        record.port,
                                        record.device,
                                        record.operatorName,
                                        std::to_string(unit.unit)};
        // The requested registers are wrapped in an optional so that all three sets go through
        // registerTexts alike; requested always holds a value, so its columns are never "not
        // read".
        for (const auto& registers : {std::optional(record.requested), unit.before, unit.after})
            for (std::string& text : registerTexts(registers))
                row.push_back(std::move(text));
        const UnitVerdict verdict = record.verdict(unit);
        // The last three cells match the header's result, reason and summary columns.
        row.insert(row.end(), {verdict.passed ? "pass" : "FAIL", verdict.reason, summary});
        writer.writeRow(row);
    }
    return out.str();
}

std::string CommissioningReport::html(const CommissioningRecord& record)
{
    std::ostringstream out;
    // The style sheet is inlined so the page needs no other file; the station and port are escaped
    // into the title.
    out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        << "<title>Commissioning record " << escaped(record.station) << " " << escaped(record.port)
        << "</title>\n<style>\n"
        << style << "</style>\n</head>\n<body>\n<h1>Commissioning record</h1>\n"
        << "<p class=\"summary\">" << escaped(record.summary())
        << "</p>\n<table class=\"facts\">\n";
    // Labels are literals and go out unescaped; only the values pass through escaped().
    const std::pair<const char*, std::string> facts[] = {
        {"Failed units", numbers(record.failedUnits())},
        {"Units that did not answer", numbers(record.silentUnits())},
        {"Configuration sent", RegisterText::describe(record.requested)},
        {"Station", record.station},
        {"Port", record.port},
        {"Device", record.device},
        {"Operator", record.operatorName},
        {"Time (UTC)", TimeStamp::iso8601(record.time)},
        {"Local time", localTime(record.time)},
        {"Program", record.program},
    };
    for (const auto& [name, value] : facts)
        out << "<tr><th>" << name << "</th><td>" << escaped(value) << "</td></tr>\n";
    // The header rows repeat on every printed page.
    out << "</table>\n<table class=\"units\">\n<thead>\n<tr><th rowspan=\"2\">Unit</th>"
        << "<th colspan=\"4\">Before</th><th colspan=\"4\">After</th>"
        << "<th rowspan=\"2\" class=\"text\">Result</th>"
        << "<th rowspan=\"2\" class=\"text\">Reason</th></tr>\n<tr>";
    // Two passes write the same four register headings, once under Before and once under After.
    for (int stage = 0; stage < 2; ++stage)
        for (const std::size_t column : htmlColumns)
            out << "<th>" << registerNames[column] << "</th>";
    out << "</tr>\n</thead>\n<tbody>\n";
    // The requested texts are built once and compared as text with each unit's after values.
    const std::vector<std::string> asked = registerTexts(record.requested);
    for (const UnitCommissioning& unit : record.units) {
        const UnitVerdict verdict = record.verdict(unit);
        out << "<tr><td>" << unit.unit << "</td>";
        const std::vector<std::string> before = registerTexts(unit.before);
        for (const std::size_t column : htmlColumns)
            out << "<td>" << escaped(before[column]) << "</td>";
        // Only the value that differs from the one sent is marked.
        const std::vector<std::string> after = registerTexts(unit.after);
        // A cell is marked only when the unit was read back; without a read-back, every after text
        // is "not read" and would differ from every requested value.
        for (const std::size_t column : htmlColumns)
            out << (unit.after && after[column] != asked[column] ? "<td class=\"differs\">"
                                                                 : "<td>")
                << escaped(after[column]) << "</td>";
        // FAIL cells get the fail class, which the style paints red and bold; the reason is
        // escaped because it carries the differences text.
        out << (verdict.passed ? "<td class=\"text\">pass" : "<td class=\"text fail\">FAIL")
            << "</td><td class=\"text\">" << escaped(verdict.reason) << "</td></tr>\n";
    }
    out << "</tbody>\n</table>\n<div class=\"signature\">\n"
        << "<p>Commissioned by " << escaped(record.operatorName) << "</p>\n"
        << "<p>Signature</p>\n<p>Date</p>\n</div>\n</body>\n</html>\n";
    return out.str();
}

std::string CommissioningReport::forFile(const CommissioningRecord& record, const std::string& path)
{
    // The path is lowercased first, so ".HTML" or ".Htm" also give HTML; any other path, "-"
    // included, gives CSV.
    const std::string name = kesto::KStringUtil::toLower(path);
    return endsWith(name, ".html") || endsWith(name, ".htm") ? html(record) : csv(record);
}

} // namespace trelvocli
