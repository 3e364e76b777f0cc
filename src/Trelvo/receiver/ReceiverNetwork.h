#pragma once

#include <Trelvo/receiver/AdaptiveTimeout.h>
#include <Trelvo/receiver/LinkOptions.h>
#include <Trelvo/receiver/Receiver.h>
#include <Trelvo/receiver/UnitLink.h>
#include <functional>
#include <kesto/KSerialPort.h>
#include <kesto/KTimer.h>
#include <string>
#include <vector>

// The serial link to the receiver units and its non-blocking request engine. Each process()
// call runs one step: it sends one request, or looks once for the answer to it. Results leave
// through three callbacks; a report whose callback is unset is dropped.
// Beyond the window's needs, setLinkOptions() switches on time-outs, retries, strict answers
// and going on past silent units (in polls and downloads); per-unit link statistics are kept
// either way.
class ReceiverNetwork
{
public:
    enum RequestResult
    {
        SearchComplete = 0,
        UnitDownloaded = 1,
        NetworkDownloaded = 2,
        NoResponse = 3,
    };

    ReceiverNetwork();
    ~ReceiverNetwork();
    // Steps are bound to this object, so it never moves.
    ReceiverNetwork(const ReceiverNetwork&) = delete;
    ReceiverNetwork& operator=(const ReceiverNetwork&) = delete;

    bool openPort(const std::string& portName);
    // Starts the search for units; false while the engine is running.
    bool beginScan();
    // Asks for a configuration download at the next unit boundary of a running scan.
    bool beginDownload();
    // Running: stop at the next unit boundary. Idle: close the port now.
    void stop();
    // Runs the current step once.
    void process();
    // The device went away: the work in hand is dropped and the port closed at once, without
    // messages or results, so that the line can be opened again when the device is back.
    void abandonLine();

    void setReceiverCallback(std::function<void(unsigned int, Receiver&)> callback);
    void setCompletionCallback(std::function<void(ReceiverNetwork::RequestResult)> callback);
    void setMessageCallback(std::function<void(std::string)> callback);

    void resetConfiguration();
    unsigned int getUnitCount() const;
    void setPulseLength(unsigned int microseconds);
    void setDeadTime(unsigned int microseconds);
    int getPulseLength() const;
    int getDeadTime() const;
    // The two time values in ticks as they are sent, for callers that count in ticks.
    void setPulseLengthTicks(unsigned short ticks) { pulseLength = ticks; }
    void setDeadTimeTicks(unsigned short ticks) { deadTime = ticks; }
    // The time values a download writes, in ticks.
    unsigned short pulseLengthTicks() const { return pulseLength; }
    unsigned short deadTimeTicks() const { return deadTime; }

    // The serial port, for its last error, device path and descriptor.
    const KWin32SerialPort& serialPort() const { return port; }
    // Shown every byte the line moves (see KSerialPort::setTap).
    void setLineTap(kesto::KLineTap* tap) { port.setTap(tap); }
    // True while a step is set.
    bool isRunning() const;
    // True when the current step waits for the answer to a request already sent.
    bool isAwaitingResponse() const;
    // True from the download's first step to its last unit (not while it is only pending).
    bool isDownloading() const;
    // The 1-based index (and address) of the unit being served.
    unsigned int servingUnit() const { return unitIndex; }
    // The response time-out, so that a caller can sleep exactly until it is due.
    const kesto::KTimer& responseTimer() const { return timer; }
    // One record per unit found by the last search, in address order.
    const std::vector<Receiver>& getReceivers() const { return receivers; }

    // Also forgets the answer times learnt so far.
    void setLinkOptions(const LinkOptions& linkOptions);
    // How each unit found by the last search has been answering, in address order.
    const std::vector<UnitLink>& unitLinks() const { return links; }
    // Passes over all units finished since polling began.
    unsigned int completedPasses() const { return passes; }
    // With skipSilentUnits or downloadPastSilentUnits: told the 1-based index of a unit that
    // stayed silent and was passed.
    void setSilentUnitCallback(std::function<void(unsigned int)> callback);

    unsigned short threshold;
    unsigned short inertia;

private:
    static const char* const registerErrorMessage;
    // Registers 0..3 in each bank: configuration, sensor values, sensor averages.
    static constexpr unsigned char registersPerBank = 4;

    using StepFunction = void (ReceiverNetwork::*)();

    // A step stored in currentStep: which member function, bound to which network.
    struct BoundStep
    {
        StepFunction function;
        ReceiverNetwork* network;
        void operator()() const { (network->*function)(); }
    };

    void setStep(StepFunction step);
    bool stepIs(StepFunction step) const;
    void reportMessage(const std::string& text);
    void reportResult(RequestResult result);

    // Sends one frame for unitIndex and waits for its answer in responseStep.
    void sendRequest(const std::vector<unsigned char>& frame, StepFunction responseStep,
                     const char* errorMessage);
    // Puts the stored request on the line (again) and starts its time-out.
    void transmitRequest();
    // The answer to the request is lost: send it again, pass the unit, or end the work.
    void exchangeLost();
    // The link statistics of the unit served, when a unit (not the search) is asked.
    UnitLink* servedLink();
    bool isPollingStep() const;
    void sendUnitRequest(void (Receiver::*makeFrame)(std::vector<unsigned char>&, unsigned char),
                         StepFunction responseStep);
    // One look at the input: true with a delivery of 16 characters or more (strict: with an
    // answer to the request, moved to the front). Handles a lost answer and the time-out.
    bool fetchResponse(std::vector<unsigned char>& response);
    // Learns the time of an answer to a request sent once; true.
    bool answerArrived();
    // What four exchanges take on the line itself, at its speed: where the learnt time-out
    // starts from.
    static AdaptiveTimeout::Duration lineExchangesTime();
    // Strict answers: drops from the input the answers still owed to the request before, so
    // that an answer come late to a request sent twice is not taken for a wrong one.
    void dropOwedAnswers();
    // fetchResponse plus the lead-byte check; the register value of a usable answer.
    bool fetchRegisterValue(short& value);
    // Next register of the bank in nextRegister, or afterBank once all four are done.
    void advanceInBank(StepFunction nextRegister, StepFunction afterBank);
    Receiver& servedReceiver();

    void sendSearchRequest();
    void readSearchResponse();
    void startPolling();
    void sendReadRegister();
    void readRegisterResponse();
    void sendReadSensor();
    void readSensorResponse();
    void sendReadAverage();
    void readAverageResponse();
    void nextUnit();

    void startDownload();
    void sendWriteRegister();
    void readWriteResponse();
    void finishUnitDownload();
    // With downloadPastSilentUnits: the unit served stayed silent and is left unwritten.
    void passSilentUnitDownload();
    void endUnitDownload(bool written);

    KWin32SerialPort port;
    std::function<void()> currentStep;
    std::function<void(unsigned int, Receiver&)> receiverCallback;
    std::function<void(ReceiverNetwork::RequestResult)> completionCallback;
    std::function<void(std::string)> messageCallback;
    std::vector<Receiver> receivers;
    unsigned int unitCount;
    unsigned short pulseLength;
    unsigned short deadTime;
    kesto::KTimer timer;
    bool firstPass;
    bool downloadPending;
    bool stopRequested;
    unsigned char unitIndex;
    unsigned char registerIndex;

    LinkOptions options;
    std::function<void(unsigned int)> silentUnitCallback;
    std::vector<UnitLink> links;
    // Per unit: its configuration registers were read since the search. A unit passed while
    // silent has them read when it answers again.
    std::vector<bool> configurationRead;
    std::vector<unsigned char> requestFrame;
    std::string requestText;
    // Strict answers: what arrived since the request went out.
    std::vector<unsigned char> pendingInput;
    unsigned int retriesUsed = 0;
    // The request answered last, and how many more answers to it may still come.
    std::vector<unsigned char> owedFrame;
    unsigned int owedAnswers = 0;
    unsigned int passes = 0;
    // With adaptiveTimeout: the answer times of this line, and when the request went out.
    AdaptiveTimeout answerTimes{options.responseTimeout, lineExchangesTime()};
    std::chrono::steady_clock::time_point sentAt{};
};
