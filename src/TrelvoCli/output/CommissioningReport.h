#pragma once

#include <TrelvoCli/output/CommissioningRecord.h>
#include <string>

namespace trelvocli {

// Writes a commissioning record for the installation's files: CSV, one row per unit, or one
// self-contained printable HTML page with the same table and the failed units marked.
class CommissioningReport
{
public:
    // The format follows the file name: ".html" (or ".htm") gives HTML, anything else CSV.
    // False with the reason in error when the file cannot be written.
    static bool write(const CommissioningRecord& record, const std::string& path,
                      std::string& error);

    static std::string csv(const CommissioningRecord& record);
    static std::string html(const CommissioningRecord& record);
};

} // namespace trelvocli
