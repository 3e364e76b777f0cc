#pragma once

#include <TrelvoCli/output/CsvRequest.h>
#include <kesto/KFileDescriptor.h>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trelvocli {

// Where --csv sends its rows: "-" is stdout, anything else a file. An existing non-empty file
// is kept unless --force replaces it or --append adds to it under the same header. The file is
// made (or replaced) only with the first row after the header, so that a run that fails before
// it leaves what was there. Every row reaches the file whole or not at all.
class CsvTarget
{
public:
    // Checks the target of the command's --csv option, if it has one, and queues the header
    // (with --append: checks the file's own). False, with the reason on stderr, when the
    // target cannot be used.
    bool openRequested(const std::optional<CsvRequest>& request,
                       const std::vector<std::string>& header);
    bool isOpen() const { return fd_ >= 0 || fileFlags_.has_value(); }
    bool toStandardOutput() const { return isOpen() && name_ == "-"; }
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

    bool open(const CsvRequest& request, const std::vector<std::string>& header);
    bool fail(const std::string& reason);
    // Fails unless the file can be written, or made where it does not exist yet.
    bool checkWritable(bool exists);
    // Opens the file for its first rows.
    bool openFile();

    std::string name_;
    kesto::KFileDescriptor file_;
    int fd_ = -1;
    std::string error_;
    // Rows added and not yet written.
    std::string pending_;
    // The open() flags of a file not opened yet, and the bytes of pending_ that are its header.
    std::optional<int> fileFlags_;
    std::size_t headerBytes_ = 0;
};

} // namespace trelvocli
