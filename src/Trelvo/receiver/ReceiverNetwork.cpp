/*
 * Core of the request engine. Work runs as a chain of steps: each step is a member function kept
 * in currentStep as a BoundStep. process() runs the current step once, and each step picks its
 * successor through setStep. stepIs recovers the stored member pointer, which is how
 * isAwaitingResponse and isDownloading tell the phase apart. stop() only raises a flag while work
 * is under way, whereas abandonLine() clears everything at once. Reports go through reportMessage
 * and reportResult, which drop them when no callback is set.
 */
#include <Trelvo/receiver/ReceiverConfiguration.h>
#include <Trelvo/receiver/ReceiverNetwork.h>
#include <kesto/KStringUtil.h>

namespace {

const char* const openedMessage = "Serial port opened.";
const char* const openFailedMessage = "Failed to open serial port.";

} // namespace

// stopRequested starts true and is cleared only by openPort. The four download values then get the
// factory defaults.
ReceiverNetwork::ReceiverNetwork()
    : threshold(0), inertia(0), unitCount(0), pulseLength(0), deadTime(0), firstPass(true),
      downloadPending(false), stopRequested(true), unitIndex(0), registerIndex(0)
{
    resetConfiguration();
}

ReceiverNetwork::~ReceiverNetwork()
{
    if (port.isOpen())
        port.close();
}

// A port that is already open is reported as a failure, and no flags change. Otherwise the pending
// download and stop flags are cleared before opening, and a positive result from open() counts as
// success.
bool ReceiverNetwork::openPort(const std::string& portName)
{
    if (port.isOpen()) {
        reportMessage(openFailedMessage);
        return false;
    }
    downloadPending = false;
    stopRequested = false;
    port.setPortName(portName);
    port.setBaudRate(receiverBaudRate);
    if (port.open() > 0) {
        reportMessage(openedMessage);
        return true;
    }
    reportMessage(openFailedMessage);
    return false;
}

// While running, only the flag is raised and the port stays open for the step under way.
void ReceiverNetwork::stop()
{
    if (currentStep)
        stopRequested = true;
    else
        port.close();
}

// currentStep is cleared first, so any later process() call does nothing. No callback is called
// here.
void ReceiverNetwork::abandonLine()
{
    currentStep = nullptr;
    downloadPending = false;
    stopRequested = true;
    port.close();
}

void ReceiverNetwork::process()
{
    if (!currentStep)
        return;
    // The step may replace currentStep while it runs; the copy keeps it alive until it returns.
    const std::function<void()> step = currentStep;
    step();
}

void ReceiverNetwork::setReceiverCallback(std::function<void(unsigned int, Receiver&)> callback)
{
    receiverCallback = std::move(callback);
}

void ReceiverNetwork::setCompletionCallback(
    std::function<void(ReceiverNetwork::RequestResult)> callback)
{
    completionCallback = std::move(callback);
}

void ReceiverNetwork::setMessageCallback(std::function<void(std::string)> callback)
{
    messageCallback = std::move(callback);
}

void ReceiverNetwork::setSilentUnitCallback(std::function<void(unsigned int)> callback)
{
    silentUnitCallback = std::move(callback);
}

void ReceiverNetwork::setLinkOptions(const LinkOptions& linkOptions)
{
    options = linkOptions;
    // The timeout is rebuilt from the new ceiling, which drops the answer times learnt so far.
    answerTimes = AdaptiveTimeout(options.responseTimeout, lineExchangesTime());
}

AdaptiveTimeout::Duration ReceiverNetwork::lineExchangesTime()
{
    // An exchange is a request and an answer of one frame each, ten bits to a character.
    constexpr int exchanges = 4;
    // 2 × 16 characters × 10 bits = 320 bits per exchange, and four exchanges make 1280 bits. 1280
    // × 1,000,000 / 19200 = 66,666 µs after integer division. The multiplication comes before the
    // division so the fraction is not lost early.
    constexpr long long bitsPerExchange = 2 * static_cast<long long>(frameTextLength) * 10;
    return std::chrono::microseconds(exchanges * bitsPerExchange * 1'000'000 / receiverBaudRate);
}

void ReceiverNetwork::resetConfiguration()
{
    const ReceiverConfiguration defaults = ReceiverConfiguration::factoryDefaults();
    threshold = defaults.threshold;
    inertia = defaults.inertia;
    pulseLength = defaults.pulseLengthTicks;
    deadTime = defaults.deadTimeTicks;
}

unsigned int ReceiverNetwork::getUnitCount() const
{
    return unitCount;
}

void ReceiverNetwork::setPulseLength(unsigned int microseconds)
{
    // The tick count is cut to 16 bits, so a value past 0xffff wraps.
    pulseLength = static_cast<unsigned short>(microsecondsToTicks(microseconds) & 0xffff);
}

void ReceiverNetwork::setDeadTime(unsigned int microseconds)
{
    deadTime = static_cast<unsigned short>(microsecondsToTicks(microseconds) & 0xffff);
}

int ReceiverNetwork::getPulseLength() const
{
    return static_cast<int>(ticksToMicroseconds(pulseLength));
}

int ReceiverNetwork::getDeadTime() const
{
    return static_cast<int>(ticksToMicroseconds(deadTime));
}

bool ReceiverNetwork::isRunning() const
{
    return static_cast<bool>(currentStep);
}

bool ReceiverNetwork::isAwaitingResponse() const
{
    // Only the five steps that read an answer count; a step that sends a request does not.
    const StepFunction responseSteps[] = {
        &ReceiverNetwork::readSearchResponse, &ReceiverNetwork::readRegisterResponse,
        &ReceiverNetwork::readSensorResponse, &ReceiverNetwork::readAverageResponse,
        &ReceiverNetwork::readWriteResponse,
    };
    for (const StepFunction step : responseSteps) {
        if (stepIs(step))
            return true;
    }
    return false;
}

void ReceiverNetwork::setStep(StepFunction step)
{
    // Stored as a BoundStep rather than a lambda, so stepIs can get it back through
    // target<BoundStep>.
    currentStep = BoundStep{step, this};
}

bool ReceiverNetwork::stepIs(StepFunction step) const
{
    // target gives null when currentStep is empty or holds another callable, and stepIs is then
    // false.
    const BoundStep* const bound = currentStep.target<BoundStep>();
    return bound != nullptr && bound->function == step;
}

void ReceiverNetwork::reportMessage(const std::string& text)
{
    if (messageCallback)
        messageCallback(text);
}

void ReceiverNetwork::reportResult(RequestResult result)
{
    if (completionCallback)
        completionCallback(result);
}

Receiver& ReceiverNetwork::servedReceiver()
{
    // unitIndex counts from 1, so unit 1 is receivers[0]. It has to lie between 1 and the number
    // of receivers.
    return receivers[unitIndex - 1u];
}
