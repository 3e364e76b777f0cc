#pragma once

#include <TrelvoCli/CommandLine.h>
#include <TrelvoCli/CsvWriter.h>
#include <fstream>
#include <memory>
#include <string>

namespace trelvocli {

// Where --csv sends its lines: "-" is stdout, anything else a file made anew.
class CsvTarget
{
public:
    // False with the reason in error when the file cannot be made.
    bool open(const std::string& target, std::string& error);
    // Opens the target of the command's --csv option, if it has one; false, with the reason
    // told on stderr, when it cannot be made.
    bool openRequested(const CommandLine& line);
    bool isOpen() const { return writer_ != nullptr; }
    bool toStandardOutput() const { return isOpen() && !file_.is_open(); }
    CsvWriter& writer() { return *writer_; }
    // False when a line could not be written (disk full, closed pipe...).
    bool good() const;

private:
    std::ofstream file_;
    std::unique_ptr<CsvWriter> writer_;
};

} // namespace trelvocli
