#include <TrelvoCli/commands/ConfigureDownload.h>

namespace trelvocli {

using trelvo::LineSession;

ConfigureDownload::ConfigureDownload(LineSession& session)
    : session_(session), units_(session.unitCount())
{}

LineSession::Outcome ConfigureDownload::run()
{
    follow();
    return session_.network().beginDownload() ? session_.run([this] { return readBackDone(); })
                                              : LineSession::Outcome::Stopped;
}

bool ConfigureDownload::written(unsigned int unit) const
{
    return unit <= reached_ && !silentWhileWritten(unit);
}

bool ConfigureDownload::silent(unsigned int unit) const
{
    return silentWhileWritten(unit) || silentWhileRead_.count(unit) > 0;
}

// The download slots in at the next unit boundary and goes on past a unit that stays silent;
// once the last unit is done with, the engine reads every unit's configuration back, and those
// reports are the verification.
void ConfigureDownload::follow()
{
    ReceiverNetwork& network = session_.network();
    session_.onSilentUnit([this, &network](unsigned int unit) {
        if (network.isDownloading()) {
            silentWhileWritten_.insert(unit);
            reached_ = unit;
        } else if (passesWhenWritten_) {
            silentWhileRead_.insert(unit);
        }
    });
    session_.onResult([this](ReceiverNetwork::RequestResult result) {
        if (result == ReceiverNetwork::UnitDownloaded)
            ++reached_;
        if (result == ReceiverNetwork::NetworkDownloaded) {
            reached_ = units_;
            passesWhenWritten_ = session_.completedPasses();
        }
    });
    session_.onReceiver([this](unsigned int unit, const Receiver& receiver) {
        if (passesWhenWritten_)
            readBack_[unit] = receiver;
    });
}

bool ConfigureDownload::readBackDone() const
{
    return readBack_.size() >= units_ ||
           (passesWhenWritten_ && session_.completedPasses() > *passesWhenWritten_);
}

} // namespace trelvocli
