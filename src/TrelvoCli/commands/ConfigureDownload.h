#pragma once

#include <Trelvo/line/LineSession.h>
#include <map>
#include <optional>
#include <set>

namespace trelvocli {

// One download to every unit of a searched line and the pass that reads the units back: which
// units the write reached, which stayed silent while written or read, and what each read back.
class ConfigureDownload
{
public:
    // The session's network holds the configuration to send.
    explicit ConfigureDownload(trelvo::LineSession& session);

    // Sends and waits for the read-back pass, which ends after the last unit whether or not
    // every unit answered.
    trelvo::LineSession::Outcome run();
    bool written(unsigned int unit) const;
    bool silent(unsigned int unit) const;
    bool silentWhileWritten(unsigned int unit) const { return silentWhileWritten_.count(unit) > 0; }
    const std::map<unsigned int, Receiver>& readBack() const { return readBack_; }

private:
    void follow();
    bool readBackDone() const;

    trelvo::LineSession& session_;
    unsigned int units_;
    unsigned int reached_ = 0;
    std::set<unsigned int> silentWhileWritten_;
    std::set<unsigned int> silentWhileRead_;
    std::optional<unsigned int> passesWhenWritten_;
    std::map<unsigned int, Receiver> readBack_;
};

} // namespace trelvocli
