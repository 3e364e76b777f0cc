#include <Trelvo/readings/ReadingRecorder.h>

namespace trelvo {

bool ReadingRecorder::open(const std::string& target, const std::string& station,
                           std::string& error)
{
    auto log = std::make_unique<ReadingLog>(target);
    if (!log->open(error))
        return false;
    station_ = station;
    log_ = std::move(log);
    return true;
}

void ReadingRecorder::record(const std::string& port, const Receiver& receiver)
{
    if (log_)
        log_->add(
            UnitReading::fromReceiver(std::chrono::system_clock::now(), station_, port, receiver));
}

void ReadingRecorder::pump()
{
    if (log_)
        log_->pump(ReadingLog::Clock::now());
}

ReadingRecorder::Losses ReadingRecorder::finish()
{
    if (!log_)
        return {};
    const bool flushed = log_->flush();
    return {log_->dropped(), flushed ? 0 : log_->pending()};
}

} // namespace trelvo
