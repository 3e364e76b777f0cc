/*
 * Ties a spool and a writer thread together for one station. open() readies the spool, merges in
 * other spools of this target and station, tries a first connection and only then hands spool and
 * database to a ReadingShipper. record() only appends to the spool; the shipper's thread does the
 * database writes. finish() stops the shipper and counts what stays. The spool is shared between
 * this object and the shipper, which removes shipped rows from it.
 */
#include <Trelvo/readings/ReadingRecorder.h>

namespace trelvo {

bool ReadingRecorder::open(const std::string& target, const std::string& station,
                           const std::vector<std::string>& ports, std::string& error,
                           std::optional<std::chrono::hours> keep,
                           ReadingDatabase::Progress progress)
{
    auto spool = std::make_shared<ReadingSpool>();
    const ReadingSpool::Place place = ReadingSpool::placeFor(target, station, ports);
    if (!spool->open(place.path, target, station, error))
        return false;
    // Leftovers are merged before counting, so leftOver_ includes readings taken over from other
    // spools.
    std::vector<ReadingSpool::Leftover> leftovers = spool->takeOverLeftovers(target, station);
    const std::optional<std::size_t> waiting = spool->count();
    if (!waiting) {
        error = "cannot count the readings in the spool " + place.path;
        return false;
    }
    // The first connection is made here, so that a mistyped target is told at once; a server
    // that is away is no reason not to poll.
    auto database = std::make_unique<ReadingDatabase>();
    database->setProgress(std::move(progress));
    // A failed open that is not permanent is let through: the shipper gets the closed database and
    // retries it.
    if (!database->open(target, true, error) && database->lastFailure().permanent)
        return false;
    // Members are set only after every check has passed, so a failed call changes none of them.
    station_ = station;
    leftOver_ = *waiting;
    leftovers_ = std::move(leftovers);
    spoolFallback_ = place.fallbackReason;
    spool_ = spool;
    ReadingShipper::Settings settings;
    settings.keep = keep;
    for (const std::string& port : ports)
        settings.lines.emplace_back(station, port);
    shipper_ =
        std::make_unique<ReadingShipper>(std::move(spool), std::move(database), target, settings);
    return true;
}

bool ReadingRecorder::record(const std::string& port, const Receiver& receiver,
                             const UnitLink& link, std::string& error)
{
    return record(
        UnitReading::fromReceiver(TimeStamp::readingNow(), station_, port, receiver, link), error);
}

bool ReadingRecorder::record(const UnitReading& reading, std::string& error)
{
    if (!spool_->add(reading, error))
        return false;
    ++recorded_;
    return true;
}

ReadingRecorder::Ending ReadingRecorder::finish(Clock::time_point deadline)
{
    Ending ending;
    if (!shipper_)
        return ending;
    ending.writerEnded = shipper_->stop(deadline);
    ending.permanentFailure = shipper_->status().permanentFailure;
    // A writer still at work holds the spool's lock only for moments.
    ending.waiting = spool_->count();
    return ending;
}

} // namespace trelvo
