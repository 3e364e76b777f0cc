#pragma once

#include <TrelvoCli/output/CommissioningRecord.h>
#include <string>

namespace trelvocli {

// Writes a commissioning record for the installation's files: CSV, one row per unit with the
// record's facts and summary on every row, or one self-contained HTML page that prints on A4 and
// Letter: the summary, the facts, the units' table (its header repeated on every page, each value
// that differs from the one sent marked) and a place to sign.
class CommissioningReport
{
public:
    // The record as the file name asks: ".html" (or ".htm") gives HTML, anything else CSV.
    static std::string forFile(const CommissioningRecord& record, const std::string& path);

    static std::string csv(const CommissioningRecord& record);
    static std::string html(const CommissioningRecord& record);
};

} // namespace trelvocli
