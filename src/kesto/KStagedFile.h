#pragma once

#include <kesto/KFileDescriptor.h>
#include <kesto/kesto_export.h>
#include <string>
#include <string_view>

namespace kesto {

// A file that appears whole or not at all: its text goes to a staging file beside it, made
// when the work begins so that a folder that refuses it is told before anything is done, and
// moved into place once complete. A staging file never committed is removed.
class KESTO_EXPORT KStagedFile
{
public:
    KStagedFile() = default;
    ~KStagedFile();
    KStagedFile(const KStagedFile&) = delete;
    KStagedFile& operator=(const KStagedFile&) = delete;

    // Makes the staging file for path. False with the reason when its folder refuses it, or
    // when path exists and replace is not given.
    bool open(const std::string& path, bool replace, std::string& error);
    // Writes text and puts the file in place; a file that appeared at path meanwhile is
    // refused unless replace was given. False with the reason, leaving path as it was.
    bool commit(std::string_view text, std::string& error);

private:
    bool fail(const std::string& reason, std::string& error);

    std::string path_;
    std::string staging_;
    bool replace_ = false;
    KFileDescriptor file_;
};

} // namespace kesto
