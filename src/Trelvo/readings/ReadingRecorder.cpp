#include <Trelvo/readings/ReadingRecorder.h>

namespace trelvo {

bool ReadingRecorder::open(const std::string& target, const std::string& station,
                           const std::vector<std::string>& ports, std::string& error,
                           std::optional<std::chrono::hours> keep)
{
    auto spool = std::make_shared<ReadingSpool>();
    if (!spool->open(ReadingSpool::pathFor(target, station, ports), error))
        return false;
    // The first connection is made here, so that a mistyped target is told at once.
    auto database = std::make_unique<ReadingDatabase>();
    if (!database->open(target, true, error))
        return false;
    station_ = station;
    leftOver_ = spool->count();
    spool_ = spool;
    ReadingShipper::Settings settings;
    settings.keep = keep;
    shipper_ =
        std::make_unique<ReadingShipper>(std::move(spool), std::move(database), target, settings);
    return true;
}

bool ReadingRecorder::record(const std::string& port, const Receiver& receiver,
                             const UnitLink& link, std::string& error)
{
    return record(
        UnitReading::fromReceiver(std::chrono::system_clock::now(), station_, port, receiver, link),
        error);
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
