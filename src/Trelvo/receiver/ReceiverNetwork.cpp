#include <Trelvo/receiver/ReceiverNetwork.h>
#include <kesto/KStringUtil.h>

namespace {

constexpr int lineBaudRate = 19200;
constexpr unsigned long long responseTimeout = 5000;
constexpr std::size_t usableResponseLength = 16;
constexpr unsigned int registerValuePosition = 9;
constexpr unsigned int registerValueDigits = 4;

const char* const openedMessage = "Serial port opened.";
const char* const openFailedMessage = "Failed to open serial port.";
const char* const timeoutMessage = "Timeout. No reponse from network. Check connection.";

} // namespace

ReceiverNetwork::ReceiverNetwork()
    : threshold(50), inertia(3), unitCount(0), pulseLength(80), deadTime(750), firstPass(true),
      downloadPending(false), stopRequested(true), unitIndex(0), registerIndex(0)
{}

ReceiverNetwork::~ReceiverNetwork()
{
    if (port.isOpen())
        port.close();
}

bool ReceiverNetwork::openPort(const std::string& portName)
{
    if (port.isOpen()) {
        reportMessage(openFailedMessage);
        return false;
    }
    downloadPending = false;
    stopRequested = false;
    port.setPortName(portName);
    port.setBaudRate(lineBaudRate);
    if (port.open() > 0) {
        reportMessage(openedMessage);
        return true;
    }
    reportMessage(openFailedMessage);
    return false;
}

void ReceiverNetwork::stop()
{
    if (currentStep)
        stopRequested = true;
    else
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

void ReceiverNetwork::resetConfiguration()
{
    threshold = 50;
    inertia = 3;
    pulseLength = 80;
    deadTime = 750;
}

unsigned int ReceiverNetwork::getUnitCount() const
{
    return unitCount;
}

void ReceiverNetwork::setPulseLength(unsigned int microseconds)
{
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
    currentStep = BoundStep{step, this};
}

bool ReceiverNetwork::stepIs(StepFunction step) const
{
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

void ReceiverNetwork::sendRequest(const std::vector<unsigned char>& frame,
                                  StepFunction responseStep, const char* errorMessage)
{
    std::string text;
    if (!encodeFrame(text, frame)) {
        currentStep = nullptr;
        reportMessage(errorMessage);
        return;
    }
    port.transmit(text);
    setStep(responseStep);
    timer.setPreset(responseTimeout);
    timer.start();
}

bool ReceiverNetwork::fetchResponse(std::vector<unsigned char>& response)
{
    response.clear();
    port.input(response);
    if (response.size() >= usableResponseLength)
        return true;
    if (timer.isDone()) {
        reportMessage(timeoutMessage);
        currentStep = nullptr;
        reportResult(NoResponse);
    }
    return false;
}

bool ReceiverNetwork::fetchRegisterValue(short& value)
{
    std::vector<unsigned char> response;
    if (!fetchResponse(response) || leadByte(response) == 0)
        return false;
    value = static_cast<short>(hexField(response, registerValuePosition, registerValueDigits));
    return true;
}

Receiver& ReceiverNetwork::servedReceiver()
{
    return receivers[unitIndex - 1u];
}
