#include <TrelvoCli/output/CsvTarget.h>
#include <TrelvoCli/output/CsvWriter.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

namespace trelvocli {

namespace {

// The first line of the file, without its line break.
std::string firstLine(int fd)
{
    std::string line;
    char c = 0;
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

bool CsvTarget::openRequested(const CommandLine& args, const std::vector<std::string>& header)
{
    if (!args.has("csv") || open(args.value("csv"), args, header))
        return true;
    std::cerr << "trelvo-cli: " << error_ << '\n';
    return false;
}

bool CsvTarget::open(const std::string& target, const CommandLine& args,
                     const std::vector<std::string>& header)
{
    name_ = target;
    if (target == "-") {
        fd_ = STDOUT_FILENO;
        return writeRow(header);
    }
    const bool append = args.has("append");
    struct stat status = {};
    const bool holdsData =
        ::stat(target.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0;
    if (holdsData && !append && !args.has("force"))
        return fail("the file exists and is not empty; give --append to add to it or --force "
                    "to replace it");
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
    file_.reset(::open(target.c_str(), flags, 0644));
    if (!file_.isValid())
        return fail(std::strerror(errno));
    fd_ = file_.get();
    if (!append || !holdsData)
        return writeRow(header);
    const kesto::KFileDescriptor reader(::open(target.c_str(), O_RDONLY | O_CLOEXEC));
    const std::string expected = CsvWriter::row(header);
    if (!reader.isValid() || firstLine(reader.get()) + '\n' != expected)
        return fail("its header differs from this command's: " +
                    expected.substr(0, expected.size() - 1));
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
        const int reason = written < 0 ? errno : ENOSPC;
        // Take back the part of the rows that did get in (only a file can be cut back).
        struct stat now = {};
        const bool takenBack = sent == 0 || ::fstat(fd_, &now) != 0 || !S_ISREG(now.st_mode) ||
                               ::ftruncate(fd_, now.st_size - static_cast<off_t>(sent)) == 0;
        return fail(std::string(std::strerror(reason)) +
                    (takenBack ? "" : "; its last row is incomplete"));
    }
    pending_.clear();
    return true;
}

} // namespace trelvocli
