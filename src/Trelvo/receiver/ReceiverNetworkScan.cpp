// The scan: the search for units and the endless poll of their registers.
#include <Trelvo/receiver/ReceiverNetwork.h>
#include <Trelvo/receiver/SearchFrame.h>
#include <kesto/KStringUtil.h>

namespace {

const char* const beginScanMessage = "Begin scan for receiver units...";
const char* const searchErrorMessage =
    "An error occured while searching for receiver units. INVALID HEX STRING CREATED.";
const char* const stoppedMessage = "Scan has been stopped.";

} // namespace

const char* const ReceiverNetwork::registerErrorMessage =
    "An error occured while reading an receiver register. INVALID HEX STRING CREATED.";

// Refuses while any step is running. Otherwise the old unit count is cleared and the search is
// queued.
bool ReceiverNetwork::beginScan()
{
    if (currentStep)
        return false;
    unitCount = 0;
    setStep(&ReceiverNetwork::sendSearchRequest);
    reportMessage(beginScanMessage);
    return true;
}

void ReceiverNetwork::sendUnitRequest(void (Receiver::*makeFrame)(std::vector<unsigned char>&,
                                                                  unsigned char),
                                      StepFunction responseStep)
{
    // A temporary Receiver carrying only the served address builds the frame for registerIndex.
    Receiver unit;
    unit.address = unitIndex;
    std::vector<unsigned char> frame;
    (unit.*makeFrame)(frame, registerIndex);
    sendRequest(frame, responseStep, registerErrorMessage);
}

// Asks for registers 0 to registersPerBank-1 through nextRegister, then resets the index to 0 and
// moves on to afterBank.
void ReceiverNetwork::advanceInBank(StepFunction nextRegister, StepFunction afterBank)
{
    if (++registerIndex == registersPerBank) {
        registerIndex = 0;
        setStep(afterBank);
    } else {
        setStep(nextRegister);
    }
}

void ReceiverNetwork::sendSearchRequest()
{
    sendRequest(SearchFrame::frame(), &ReceiverNetwork::readSearchResponse, searchErrorMessage);
}

void ReceiverNetwork::readSearchResponse()
{
    std::vector<unsigned char> response;
    if (!fetchResponse(response))
        return;
    // The answer's lead byte is the unit count.
    unitCount = leadByte(response);
    // A count of 0 names no units: keep waiting, so that the search ends in a time-out.
    if (unitCount == 0)
        return;
    const std::string text =
        "Search complete. " + kesto::KStringUtil::toString(unitCount) + " receiver units detected.";
    // Every search rebuilds receivers with addresses 1..unitCount and resets each unit's link
    // statistics and configuration flag.
    receivers.clear();
    for (unsigned int address = 1; address <= unitCount; ++address) {
        Receiver unit;
        unit.address = static_cast<unsigned char>(address);
        receivers.push_back(unit);
    }
    links.assign(unitCount, UnitLink{});
    configurationRead.assign(unitCount, false);
    reportMessage(text);
    setStep(&ReceiverNetwork::startPolling);
    reportResult(SearchComplete);
}

void ReceiverNetwork::startPolling()
{
    // The first pass reads every unit's configuration bank before its sensors and averages.
    unitIndex = 1;
    registerIndex = 0;
    firstPass = true;
    passes = 0;
    setStep(&ReceiverNetwork::sendReadRegister);
}

void ReceiverNetwork::sendReadRegister()
{
    sendUnitRequest(&Receiver::makeReadRegisterFrame, &ReceiverNetwork::readRegisterResponse);
}

void ReceiverNetwork::readRegisterResponse()
{
    short value = 0;
    if (!fetchRegisterValue(value))
        return;
    servedReceiver().setRegister(registerIndex, value);
    // The configuration counts as read only once the bank's last register has arrived.
    if (registerIndex == registersPerBank - 1)
        configurationRead[unitIndex - 1u] = true;
    advanceInBank(&ReceiverNetwork::sendReadRegister, &ReceiverNetwork::sendReadSensor);
}

void ReceiverNetwork::sendReadSensor()
{
    sendUnitRequest(&Receiver::makeReadSensorFrame, &ReceiverNetwork::readSensorResponse);
}

void ReceiverNetwork::readSensorResponse()
{
    short value = 0;
    if (!fetchRegisterValue(value))
        return;
    servedReceiver().setSensor(registerIndex, value);
    advanceInBank(&ReceiverNetwork::sendReadSensor, &ReceiverNetwork::sendReadAverage);
}

void ReceiverNetwork::sendReadAverage()
{
    sendUnitRequest(&Receiver::makeReadAverageFrame, &ReceiverNetwork::readAverageResponse);
}

void ReceiverNetwork::readAverageResponse()
{
    short value = 0;
    if (!fetchRegisterValue(value))
        return;
    servedReceiver().setSensorAverage(registerIndex, value);
    // Unlike the other banks, this one steps the index itself: after the last average the unit is
    // complete and goes to receiverCallback. nextUnit then resets the index.
    if (registerIndex < registersPerBank - 1) {
        ++registerIndex;
        setStep(&ReceiverNetwork::sendReadAverage);
        return;
    }
    if (receiverCallback)
        receiverCallback(unitIndex, servedReceiver());
    setStep(&ReceiverNetwork::nextUnit);
}

void ReceiverNetwork::nextUnit()
{
    registerIndex = 0;
    // With unitCount 3, the units go 1, 2, 3, 1. Each wrap ends the first pass and counts one
    // pass.
    if (unitIndex >= unitCount) {
        firstPass = false;
        unitIndex = 1;
        ++passes;
    } else {
        ++unitIndex;
    }
    // A stop request is honoured only here, between units, and it closes the port. A pending
    // download goes ahead of further polling.
    if (stopRequested) {
        reportMessage(stoppedMessage);
        port.close();
        currentStep = nullptr;
    } else if (downloadPending) {
        setStep(&ReceiverNetwork::startDownload);
    } else if (firstPass || !configurationRead[unitIndex - 1u]) {
        setStep(&ReceiverNetwork::sendReadRegister);
    } else {
        setStep(&ReceiverNetwork::sendReadSensor);
    }
}
