/*
 * Gathers --csv, --append and --force into a CsvRequest, or nothing when --csv is absent.
 */
#include <TrelvoCli/output/CsvRequest.h>

namespace trelvocli {

std::optional<CsvRequest> CsvRequest::read(const CommandLine& args)
{
    if (!args.has("csv"))
        return std::nullopt;
    return CsvRequest{args.value("csv"), args.has("append"), args.has("force")};
}

} // namespace trelvocli
