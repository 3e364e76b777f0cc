#pragma once

#include <Trelvo/readings/ReadingShipper.h>
#include <Trelvo/readings/ReadingSpool.h>
#include <Trelvo/receiver/Receiver.h>
#include <Trelvo/receiver/UnitLink.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace trelvo {

// Keeps the unit reports of a running scan: each is committed to the logger's spool under the
// station's name and the port it came from before anyone shows it, and a writer beside the
// line ships the spool to the database. Until opened it keeps nothing.
class ReadingRecorder
{
public:
    using Clock = ReadingShipper::Clock;

    // How the end went.
    struct Ending
    {
        // Readings not in the database, kept in the spool for the next run; none when the
        // spool could not be read.
        std::optional<std::size_t> waiting = 0;
        // Why the writer stopped on its own, if it did.
        std::optional<std::string> permanentFailure;
        // The writer ended in time; otherwise it is still held by the database.
        bool writerEnded = true;
    };

    // Opens the spool of target (an SQLite file or a postgresql:// URI), station and ports, and
    // the database, making its table when missing. False with the reason when the spool cannot
    // be used or the database fails in a way that waiting does not mend; a database that is
    // away or locked is left to the writer, which connects when it can. Readings an earlier
    // run left in this spool or in another of this target and station go to the database
    // first. keep: readings older than this go from the database, at the start and then about
    // once an hour. progress tells how an upgrade of an earlier version's table goes.
    bool open(const std::string& target, const std::string& station,
              const std::vector<std::string>& ports, std::string& error,
              std::optional<std::chrono::hours> keep = std::nullopt,
              ReadingDatabase::Progress progress = {});
    bool isOpen() const { return shipper_ != nullptr; }
    // Readings of an earlier run found in the spool when it opened.
    std::size_t leftOver() const { return leftOver_; }
    // Other spools of this target and station found when it opened.
    const std::vector<ReadingSpool::Leftover>& leftovers() const { return leftovers_; }
    // Why the spool is not in the data folder, when it is not.
    const std::optional<std::string>& spoolFallback() const { return spoolFallback_; }
    const std::string& spoolPath() const { return spool_->path(); }

    // Commits the report to the spool; false with the reason when it could not be kept.
    bool record(const std::string& port, const Receiver& receiver, const UnitLink& link,
                std::string& error);
    // Commits a reading made by the caller, under the station it names.
    bool record(const UnitReading& reading, std::string& error);
    // Readings kept by this run.
    unsigned long long recorded() const { return recorded_; }
    // Readings in the spool that the database does not have yet; none when the spool cannot
    // be read.
    std::optional<std::size_t> waiting() { return spool_->count(); }
    ReadingShipper::Status status() const { return shipper_->status(); }
    std::vector<std::string> takeNotices() { return shipper_->takeNotices(); }
    // Ships what it can by the deadline and tells what is left.
    Ending finish(Clock::time_point deadline);

private:
    std::shared_ptr<ReadingSpool> spool_;
    std::unique_ptr<ReadingShipper> shipper_;
    std::string station_;
    std::size_t leftOver_ = 0;
    std::vector<ReadingSpool::Leftover> leftovers_;
    std::optional<std::string> spoolFallback_;
    unsigned long long recorded_ = 0;
};

} // namespace trelvo
