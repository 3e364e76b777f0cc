#pragma once

#include <TrelvoCli/commandline/CommandLine.h>
#include <optional>
#include <string>

namespace trelvocli {

// A command's --csv TARGET with --append or --force: where its rows go and what may become of
// a file already there.
struct CsvRequest
{
    std::string target;
    bool append = false;
    bool force = false;

    // Nothing without --csv.
    static std::optional<CsvRequest> read(const CommandLine& args);
};

} // namespace trelvocli
