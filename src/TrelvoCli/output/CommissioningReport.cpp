#include <Trelvo/readings/TimeStamp.h>
#include <TrelvoCli/output/CommissioningReport.h>
#include <TrelvoCli/output/CsvWriter.h>
#include <TrelvoCli/output/RegisterText.h>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <kesto/KStringUtil.h>
#include <sstream>
#include <vector>

namespace trelvocli {

using trelvo::TimeStamp;

namespace {

const char* const registerNames[] = {"inertia", "threshold", "pulse length us", "dead time us"};

// Register values as the operator set them: times in microseconds.
std::vector<std::string> registerTexts(const std::optional<ConfigurationRegisters>& registers)
{
    if (!registers)
        return std::vector<std::string>(4, "not read");
    const ConfigurationRegisters& r = *registers;
    return {RegisterText::value(r.inertia), RegisterText::value(r.threshold),
            RegisterText::microseconds(r.pulseLengthTicks),
            RegisterText::microseconds(r.deadTimeTicks)};
}

std::string verdict(const CommissioningRecord& record, const UnitCommissioning& unit)
{
    return record.passed(unit) ? "pass" : "FAIL";
}

std::string escaped(const std::string& text)
{
    std::string out;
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
    return text.size() >= length && text.compare(text.size() - length, length, end) == 0;
}

const char* const style = R"(body { font-family: sans-serif; margin: 2em; color: #111; }
h1 { font-size: 1.4em; }
table { border-collapse: collapse; margin-bottom: 1.5em; }
th, td { border: 1px solid #888; padding: 0.3em 0.6em; text-align: right; }
th { background: #eee; }
td.text, th.text { text-align: left; }
tr.fail td { background: #fdd; font-weight: bold; }
@media print { body { margin: 0; } tr.fail td { -webkit-print-color-adjust: exact; print-color-adjust: exact; } }
)";

} // namespace

std::string CommissioningReport::csv(const CommissioningRecord& record)
{
    std::ostringstream out;
    CsvWriter writer(out);
    std::vector<std::string> header = {"time", "station", "port", "unit"};
    for (const char* stage : {"asked", "before", "after"})
        for (const char* name : registerNames)
            header.push_back(std::string(stage) + " " + name);
    header.push_back("result");
    writer.writeRow(header);
    for (const UnitCommissioning& unit : record.units) {
        std::vector<std::string> row = {TimeStamp::iso8601(record.time), record.station,
                                        record.port, std::to_string(unit.unit)};
        for (const auto& registers : {std::optional(record.requested), unit.before, unit.after})
            for (std::string& text : registerTexts(registers))
                row.push_back(std::move(text));
        row.push_back(verdict(record, unit));
        writer.writeRow(row);
    }
    return out.str();
}

std::string CommissioningReport::html(const CommissioningRecord& record)
{
    std::ostringstream out;
    const auto cells = [&out](const std::vector<std::string>& texts) {
        for (const std::string& text : texts)
            out << "<td>" << escaped(text) << "</td>";
    };
    out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        << "<title>Commissioning record " << escaped(record.station) << " " << escaped(record.port)
        << "</title>\n<style>\n"
        << style << "</style>\n</head>\n<body>\n<h1>Commissioning record</h1>\n<table>\n"
        << "<tr><th class=\"text\">Time (UTC)</th><td class=\"text\">"
        << escaped(TimeStamp::iso8601(record.time)) << "</td></tr>\n"
        << "<tr><th class=\"text\">Station</th><td class=\"text\">" << escaped(record.station)
        << "</td></tr>\n<tr><th class=\"text\">Port</th><td class=\"text\">" << escaped(record.port)
        << "</td></tr>\n";
    const std::vector<std::string> asked = registerTexts(record.requested);
    for (std::size_t index = 0; index < asked.size(); ++index)
        out << "<tr><th class=\"text\">Asked: " << registerNames[index] << "</th><td>"
            << escaped(asked[index]) << "</td></tr>\n";
    out << "</table>\n<table>\n<tr><th rowspan=\"2\">Unit</th>"
        << "<th colspan=\"4\">Before</th><th colspan=\"4\">After</th>"
        << "<th rowspan=\"2\" class=\"text\">Result</th></tr>\n<tr>";
    for (int stage = 0; stage < 2; ++stage)
        for (const char* name : registerNames)
            out << "<th>" << name << "</th>";
    out << "</tr>\n";
    for (const UnitCommissioning& unit : record.units) {
        out << (record.passed(unit) ? "<tr>" : "<tr class=\"fail\">") << "<td>" << unit.unit
            << "</td>";
        cells(registerTexts(unit.before));
        cells(registerTexts(unit.after));
        out << "<td class=\"text\">" << verdict(record, unit) << "</td></tr>\n";
    }
    out << "</table>\n</body>\n</html>\n";
    return out.str();
}

bool CommissioningReport::write(const CommissioningRecord& record, const std::string& path,
                                std::string& error)
{
    const std::string name = kesto::KStringUtil::toLower(path);
    const bool asHtml = endsWith(name, ".html") || endsWith(name, ".htm");
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (file)
        file << (asHtml ? html(record) : csv(record));
    file.close();
    if (!file) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace trelvocli
