// One exchange on the line: a request, its answer, and what a lost answer leads to.
#include <Trelvo/receiver/ReceiverNetwork.h>
#include <kesto/KStringUtil.h>

namespace {

// The register value is read from the answer text as four hex digits starting at offset 9.
constexpr unsigned int registerValuePosition = 9;
constexpr unsigned int registerValueDigits = 4;

const char* const timeoutMessage = "Timeout. No reponse from network. Check connection.";

} // namespace

// A frame that cannot be encoded is never sent: the step machine stops and errorMessage is
// reported. Otherwise the frame is kept for matching answers, and the retry count restarts at zero
// so each request gets the full retry allowance.
void ReceiverNetwork::sendRequest(const std::vector<unsigned char>& frame,
                                  StepFunction responseStep, const char* errorMessage)
{
    if (!encodeFrame(requestText, frame)) {
        currentStep = nullptr;
        reportMessage(errorMessage);
        return;
    }
    requestFrame = frame;
    retriesUsed = 0;
    transmitRequest();
    setStep(responseStep);
}

void ReceiverNetwork::transmitRequest()
{
    if (options.strictAnswers) {
        // Whatever is waiting now answers an earlier request: it must not pass for this one.
        std::vector<unsigned char> stale;
        port.input(stale);
        pendingInput.clear();
    }
    port.transmit(requestText);
    // The time limit is either learned from answerTimes or fixed. sentAt is taken after the timer
    // starts and later feeds answerArrived's latency.
    timer.setPreset(options.adaptiveTimeout ? answerTimes.milliseconds() : options.responseTimeout);
    timer.start();
    sentAt = kesto::KTimer::now();
}

// Returns true only for an answer. Without strictAnswers, any read of at least one frame length is
// taken unchecked. With them, input builds up in pendingInput across calls until findAnswer
// locates the answer to requestFrame; that frame alone is handed out.
bool ReceiverNetwork::fetchResponse(std::vector<unsigned char>& response)
{
    response.clear();
    port.input(response);
    if (!options.strictAnswers) {
        if (response.size() >= frameTextLength)
            return answerArrived();
    } else {
        pendingInput.insert(pendingInput.end(), response.begin(), response.end());
        dropOwedAnswers();
        if (const auto at = findAnswer(pendingInput, requestFrame)) {
            const auto first = pendingInput.begin() + static_cast<std::ptrdiff_t>(*at);
            response.assign(first, first + static_cast<std::ptrdiff_t>(frameTextLength));
            pendingInput.clear();
            return answerArrived();
        }
        // A whole frame that is not the answer: malformed, or meant for another request.
        if (holdsWholeFrame(pendingInput)) {
            exchangeLost();
            return false;
        }
    }
    // Once the timer runs out, exchangeLost either sends the request again or ends the exchange.
    // The caller gets false either way.
    if (timer.isDone())
        exchangeLost();
    return false;
}

bool ReceiverNetwork::answerArrived()
{
    // Only a first-attempt answer is timed: after a retry, sentAt marks the last copy, while the
    // answer may belong to an earlier one.
    if (retriesUsed == 0)
        answerTimes.answered(kesto::KTimer::now() - sentAt);
    // A request sent more than once may be answered more than once: the answer taken may be a
    // late one to the first copy, the others still on their way.
    owedFrame = requestFrame;
    // For example, a request sent three times (two retries) and answered once may still draw two
    // more answers.
    owedAnswers = retriesUsed;
    return true;
}

// Removes up to owedAnswers answers to owedFrame from pendingInput, lowering the count for each
// one found. Whatever is not found yet stays owed for later reads.
void ReceiverNetwork::dropOwedAnswers()
{
    // The same request again cannot tell an owed answer from its own.
    if (owedFrame == requestFrame)
        owedAnswers = 0;
    for (; owedAnswers > 0; --owedAnswers) {
        const auto at = findAnswer(pendingInput, owedFrame);
        if (!at)
            return;
        const auto first = pendingInput.begin() + static_cast<std::ptrdiff_t>(*at);
        pendingInput.erase(first, first + static_cast<std::ptrdiff_t>(frameTextLength));
    }
}

bool ReceiverNetwork::fetchRegisterValue(short& value)
{
    std::vector<unsigned char> response;
    // A zero lead byte is refused like no answer: the step stays, and unless a usable answer
    // follows, the timer ends the exchange.
    if (!fetchResponse(response) || leadByte(response) == 0)
        return false;
    // The four digits fill 16 bits, so FFFF is kept as -1.
    value = static_cast<short>(hexField(response, registerValuePosition, registerValueDigits));
    if (UnitLink* const link = servedLink()) {
        link->online = true;
        link->lastSeen = kesto::KTimer::now();
        ++link->answers;
    }
    return true;
}

void ReceiverNetwork::exchangeLost()
{
    pendingInput.clear();
    answerTimes.lost();
    UnitLink* const link = servedLink();
    const bool offline = link != nullptr && !link->online && link->timeOuts > 0;
    // For a unit already known offline, skipSilentUnits allows no retries, so such a unit costs
    // one time-out per pass. With retries 2, a request is otherwise sent at most three times.
    const unsigned int allowed = options.skipSilentUnits && offline ? 0 : options.retries;
    if (retriesUsed < allowed) {
        ++retriesUsed;
        if (link != nullptr)
            ++link->retries;
        transmitRequest();
        return;
    }
    if (link != nullptr) {
        ++link->timeOuts;
        link->online = false;
    }
    // A silent unit is passed over only in a polling step or a download's write step, each under
    // its own option. Any other lost exchange stops the engine with NoResponse.
    const bool passPoll = options.skipSilentUnits && isPollingStep();
    const bool passWrite =
        options.downloadPastSilentUnits && stepIs(&ReceiverNetwork::readWriteResponse);
    if (passPoll || passWrite) {
        reportMessage("Unit " + kesto::KStringUtil::toString(unsigned{unitIndex}) +
                      " did not answer.");
        if (silentUnitCallback)
            silentUnitCallback(unitIndex);
        setStep(passPoll ? &ReceiverNetwork::nextUnit : &ReceiverNetwork::passSilentUnitDownload);
        return;
    }
    reportMessage(timeoutMessage);
    currentStep = nullptr;
    reportResult(NoResponse);
}

UnitLink* ReceiverNetwork::servedLink()
{
    // There is no link during the search, nor for an index outside 1..links.size(). unitIndex is
    // 1-based while links is 0-based.
    if (stepIs(&ReceiverNetwork::readSearchResponse) || unitIndex == 0 || unitIndex > links.size())
        return nullptr;
    return &links[unitIndex - 1u];
}

bool ReceiverNetwork::isPollingStep() const
{
    return stepIs(&ReceiverNetwork::readRegisterResponse) ||
           stepIs(&ReceiverNetwork::readSensorResponse) ||
           stepIs(&ReceiverNetwork::readAverageResponse);
}
