/*
 * Sends --csv rows to stdout or to a file. open() writes the header to stdout at once, or for a
 * file queues it with deferred open flags; flush() opens the file only when the pending text
 * exceeds the header. addRows() batches rows into blocks, writeRow() flushes each row, and after
 * any failure every call returns false.
 */
#include <Trelvo/readings/CsvWriter.h>
#include <TrelvoCli/output/CsvTarget.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

namespace trelvocli {

using trelvo::CsvWriter;

namespace {

// The first line of the file, without its line break.
std::string firstLine(int fd)
{
    std::string line;
    char c = 0;
    // Each pread takes one byte at an offset equal to the length read so far, until a newline, end
    // of file or error, leaving the descriptor's own offset alone.
    while (::pread(fd, &c, 1, static_cast<off_t>(line.size())) == 1 && c != '\n')
        line += c;
    return line;
}

} // namespace

bool CsvTarget::fail(const std::string& reason)
{
    error_ = "cannot write " + name_ + ": " + reason;
    return false;
}

bool CsvTarget::openRequested(const std::optional<CsvRequest>& request,
                              const std::vector<std::string>& header)
{
    if (!request || open(*request, header))
        return true;
    std::cerr << "trelvo-cli: " << error_ << '\n';
    return false;
}

bool CsvTarget::open(const CsvRequest& request, const std::vector<std::string>& header)
{
    const std::string& target = request.target;
    name_ = target;
    if (target == "-") {
        fd_ = STDOUT_FILENO;
        return writeRow(header);
    }
    const bool append = request.append;
    struct stat status = {};
    const bool exists = ::stat(target.c_str(), &status) == 0;
    const bool holdsData = exists && S_ISREG(status.st_mode) && status.st_size > 0;
    // A non-empty regular file is refused unless --append or --force is given; other existing
    // paths go on to checkWritable.
    if (holdsData && !append && !request.force)
        return fail("the file exists and is not empty; give --append to add to it or --force "
                    "to replace it");
    const std::string expected = CsvWriter::row(header);
    // An appended file's own first line must match the header byte for byte; otherwise the header
    // is queued and headerBytes_ holds its size.
    if (append && holdsData) {
        const kesto::KFileDescriptor reader(::open(target.c_str(), O_RDONLY | O_CLOEXEC));
        if (!reader.isValid() || firstLine(reader.get()) + '\n' != expected)
            return fail("its header differs from this command's: " +
                        expected.substr(0, expected.size() - 1));
    } else {
        pending_ = expected;
        headerBytes_ = expected.size();
    }
    if (!checkWritable(exists))
        return false;
    // O_TRUNC is only applied when openFile runs, so with --force the old file stays untouched
    // until a first data row is flushed.
    fileFlags_ = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
    return true;
}

bool CsvTarget::checkWritable(bool exists)
{
    const kesto::KFileDescriptor probe(
        ::open(name_.c_str(), O_WRONLY | O_CLOEXEC | (exists ? 0 : O_CREAT | O_EXCL), 0644));
    if (!probe.isValid())
        return fail(std::strerror(errno));
    if (!exists)
        ::unlink(name_.c_str());
    return true;
}

bool CsvTarget::openFile()
{
    file_.reset(::open(name_.c_str(), *fileFlags_, 0644));
    fileFlags_.reset();
    if (!file_.isValid())
        return fail(std::strerror(errno));
    fd_ = file_.get();
    return true;
}

bool CsvTarget::writeRow(const std::vector<std::string>& fields)
{
    return addRows(CsvWriter::row(fields)) && flush();
}

bool CsvTarget::addRows(std::string_view rows)
{
    if (!error_.empty())
        return false;
    pending_ += rows;
    return pending_.size() < blockBytes || flush();
}

bool CsvTarget::flush()
{
    if (!error_.empty())
        return false;
    // Example: a 40-byte header alone keeps the file unopened and returns true; once a 60-byte row
    // joins it, 100 > 40 and openFile runs before the write.
    if (fileFlags_ && (pending_.size() <= headerBytes_ || !openFile()))
        return error_.empty();
    const std::string& text = pending_;
    std::size_t sent = 0;
    while (sent < text.size()) {
        const ssize_t written = ::write(fd_, text.data() + sent, text.size() - sent);
        if (written > 0) {
            sent += static_cast<std::size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        // A write of zero bytes is reported as no space left on the device.
        const int reason = written < 0 ? errno : ENOSPC;
        // Take back the part of the rows that did get in (only a file can be cut back).
        struct stat now = {};
        // Truncating by the bytes sent leaves the file ending at its last whole row; the note
        // about an incomplete row is added only when a regular file could not be cut back.
        const bool takenBack = sent == 0 || ::fstat(fd_, &now) != 0 || !S_ISREG(now.st_mode) ||
                               ::ftruncate(fd_, now.st_size - static_cast<off_t>(sent)) == 0;
        return fail(std::string(std::strerror(reason)) +
                    (takenBack ? "" : "; its last row is incomplete"));
    }
    pending_.clear();
    return true;
}

} // namespace trelvocli
