// The configuration download, slotted into the scan at a unit boundary.
#include <Trelvo/receiver/ReceiverNetwork.h>
#include <kesto/KStringUtil.h>

namespace {

const char* const preparingMessage = "Preparing to download...";

} // namespace

// Only raises the pending flag, and only while a scan runs with units found. The preparing message
// goes out at once, before any unit is written.
bool ReceiverNetwork::beginDownload()
{
    if (!currentStep || unitCount == 0)
        return false;
    downloadPending = true;
    reportMessage(preparingMessage);
    return true;
}

bool ReceiverNetwork::isDownloading() const
{
    // A download that is only pending is not counted here, because none of these steps is set yet.
    return stepIs(&ReceiverNetwork::startDownload) || stepIs(&ReceiverNetwork::sendWriteRegister) ||
           stepIs(&ReceiverNetwork::readWriteResponse) ||
           stepIs(&ReceiverNetwork::finishUnitDownload) ||
           stepIs(&ReceiverNetwork::passSilentUnitDownload);
}

void ReceiverNetwork::startDownload()
{
    // Every download starts again from unit 1, register 0.
    unitIndex = 1;
    registerIndex = 0;
    setStep(&ReceiverNetwork::sendWriteRegister);
}

void ReceiverNetwork::sendWriteRegister()
{
    // Read now, so a value changed during the download reaches the units not yet written.
    const unsigned short values[registersPerBank] = {inertia, threshold, pulseLength, deadTime};
    // A scratch record carries only the unit's address into the frame builder; the values array is
    // indexed by register number 0..3.
    Receiver unit;
    unit.address = unitIndex;
    std::vector<unsigned char> frame;
    unit.makeWriteRegisterFrame(frame, registerIndex, values[registerIndex]);
    sendRequest(frame, &ReceiverNetwork::readWriteResponse, registerErrorMessage);
}

void ReceiverNetwork::readWriteResponse()
{
    short value = 0;
    // Without a usable answer, this step returns without storing a value or moving to the next
    // register.
    if (!fetchRegisterValue(value))
        return;
    // What the unit answered is kept in its record as that register's value.
    servedReceiver().setRegister(registerIndex, value);
    advanceInBank(&ReceiverNetwork::sendWriteRegister, &ReceiverNetwork::finishUnitDownload);
}

void ReceiverNetwork::finishUnitDownload()
{
    endUnitDownload(true);
}

void ReceiverNetwork::passSilentUnitDownload()
{
    endUnitDownload(false);
}

// For the last unit, the message and the NetworkDownloaded result go out, and work returns to unit
// 1 with firstPass set, so register reads start again. Example: with unitCount 3, writing unit 3
// reports "Download to unit 3 complete. Network download complete."
void ReceiverNetwork::endUnitDownload(bool written)
{
    // A unit passed in silence has been told as such already; it gets no completion of its own.
    std::string text =
        written
            ? "Download to unit " + kesto::KStringUtil::toString(unsigned{unitIndex}) + " complete."
            : std::string();
    registerIndex = 0;
    if (unitIndex >= unitCount) {
        // When the last unit was passed silent, text is empty and no space is put in front.
        text += std::string(text.empty() ? "" : " ") + "Network download complete.";
        reportMessage(text);
        reportResult(NetworkDownloaded);
        unitIndex = 1;
        firstPass = true;
        downloadPending = false;
        setStep(&ReceiverNetwork::sendReadRegister);
    } else {
        ++unitIndex;
        // A unit passed while silent moves on to the next unit without a message or a
        // UnitDownloaded result.
        if (written) {
            reportMessage(text);
            reportResult(UnitDownloaded);
        }
        setStep(&ReceiverNetwork::sendWriteRegister);
    }
}
