/*
 * Opens where CSV rows go, either stdout for "-" or a truncated file, and builds a CsvWriter over
 * it. good() checks whichever of the two streams was chosen.
 */
#include <TrelvoCli/CsvTarget.h>
#include <cerrno>
#include <cstring>
#include <iostream>

namespace trelvocli {

bool CsvTarget::open(const std::string& target, std::string& error)
{
    if (target == "-") {
        writer_ = std::make_unique<CsvWriter>(std::cout);
        return true;
    }
    // Cleared so that an open failing without setting errno gets the generic reason, not one left
    // over from an earlier call.
    errno = 0;
    file_.open(target, std::ios::out | std::ios::trunc);
    if (!file_.is_open()) {
        error = "cannot write " + target + ": " +
                (errno != 0 ? std::strerror(errno) : "cannot create the file");
        return false;
    }
    writer_ = std::make_unique<CsvWriter>(file_);
    return true;
}

bool CsvTarget::openRequested(const CommandLine& line)
{
    std::string error;
    if (!line.has("csv") || open(line.value("csv"), error))
        return true;
    std::cerr << "trelvo-cli: " << error << '\n';
    return false;
}

bool CsvTarget::good() const
{
    return file_.is_open() ? file_.good() : std::cout.good();
}

} // namespace trelvocli
