#pragma once

#include <TrelvoCli/commandline/CommandLine.h>
#include <kesto/KFileDescriptor.h>
#include <string>
#include <string_view>
#include <vector>

namespace trelvocli {

// Where --csv sends its rows: "-" is stdout, anything else a file. An existing non-empty file
// is kept unless --force replaces it or --append adds to it under the same header. Every row
// reaches the file whole or not at all.
class CsvTarget
{
public:
    // Opens the target of the command's --csv option, if it has one, and writes the header
    // (with --append: checks the file's own). False, with the reason on stderr, when the
    // target cannot be used.
    bool openRequested(const CommandLine& args, const std::vector<std::string>& header);
    bool isOpen() const { return fd_ >= 0; }
    bool toStandardOutput() const { return isOpen() && !file_.isValid(); }
    // False, with the reason in error(), when the row could not be written; the file then
    // ends after the last whole row.
    bool writeRow(const std::vector<std::string>& fields);
    // For a long run of rows that nobody follows one by one: rows, whole CSV rows each ending
    // in a line break, are written in blocks, so that a row costs no system call of its own,
    // and flush() writes the last block. False as for writeRow(), when a block could not be
    // written; the file then ends before it.
    bool addRows(std::string_view rows);
    bool flush();
    const std::string& error() const { return error_; }

private:
    // About what a pipe holds: one system call moves a block of rows.
    static constexpr std::size_t blockBytes = 64 * 1024;

    bool open(const std::string& target, const CommandLine& args,
              const std::vector<std::string>& header);
    bool fail(const std::string& reason);

    std::string name_;
    kesto::KFileDescriptor file_;
    int fd_ = -1;
    std::string error_;
    // Rows added and not yet written.
    std::string pending_;
};

} // namespace trelvocli
