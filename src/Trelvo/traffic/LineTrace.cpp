#include <Trelvo/receiver/Receiver.h>
#include <Trelvo/traffic/LineTrace.h>
#include <algorithm>

namespace trelvo {

namespace {

// Address, command and register: bytes 1-3 of a request and of its answer.
bool sameEcho(const std::vector<unsigned char>& request, const std::vector<unsigned char>& answer)
{
    return request.size() >= 4 && answer.size() >= 4 &&
           std::equal(request.begin() + 1, request.begin() + 4, answer.begin() + 1);
}

} // namespace

LineTrace::LineTrace(std::size_t line, std::chrono::steady_clock::time_point start,
                     unsigned int retries, TimeLimit timeLimit, Handler handler)
    : line_(line), start_(start), retries_(retries), timeLimit_(std::move(timeLimit)),
      handler_(std::move(handler))
{}

void LineTrace::transmitted(const std::string& text)
{
    now_ = std::chrono::steady_clock::now();
    // The engine forgets input it has not used when it sends: so does the trace.
    if (!waiting_.empty())
        emit(waiting_.size(), FrameReason::Malformed);
    const std::vector<unsigned char> bytes(text.begin(), text.end());
    auto fields = frameBytes(bytes, 0);
    std::vector<unsigned char> frame = fields ? *fields : std::vector<unsigned char>();
    // The limit still holds the one of the request in flight until this one is sent.
    if (!requests_.empty() && !requests_.back().answered &&
        now_ - requests_.back().sentAt >= timeLimit_())
        requests_.back().timedOut = true;
    // After its retries the engine gives up: the same request then starts a new exchange.
    const bool again = !requests_.empty() && !requests_.back().answered &&
                       requests_.back().frame == frame && attempt_ <= retries_;
    attempt_ = again ? attempt_ + 1 : 1;
    if (again) {
        requests_.back().sentAt = now_;
    } else {
        requests_.push_back({frame, now_, false, false});
        if (requests_.size() > rememberedRequests)
            requests_.pop_front();
    }
    TracedFrame traced;
    traced.line = line_;
    traced.sinceStart = std::chrono::duration_cast<std::chrono::microseconds>(now_ - start_);
    traced.wallClock = std::chrono::system_clock::now();
    traced.direction = FrameDirection::Request;
    traced.reason = again ? FrameReason::Retry : FrameReason::Request;
    traced.text = text;
    traced.fields = std::move(fields);
    traced.pieces = {text.size()};
    traced.attempt = attempt_;
    handler_(traced);
}

void LineTrace::received(const unsigned char* bytes, std::size_t count)
{
    now_ = std::chrono::steady_clock::now();
    waiting_.insert(waiting_.end(), bytes, bytes + count);
    pieces_.push_back(count);
    cutFrames();
}

void LineTrace::cutFrames()
{
    while (!waiting_.empty()) {
        const auto begin = std::find(waiting_.begin(), waiting_.end(), '<');
        if (begin != waiting_.begin()) {
            emit(static_cast<std::size_t>(begin - waiting_.begin()), FrameReason::Garbage);
            continue;
        }
        // A frame cut short by the next one is handed over up to where that one begins.
        const auto next = std::find(waiting_.begin() + 1, waiting_.end(), '<');
        const auto length = static_cast<std::size_t>(next - waiting_.begin());
        if (length < frameTextLength && next != waiting_.end()) {
            emit(length, FrameReason::Malformed);
            continue;
        }
        if (waiting_.size() < frameTextLength)
            return;
        emit(frameTextLength, FrameReason::Answer);
    }
}

TracedFrame LineTrace::frameOf(std::size_t length, FrameReason reason)
{
    TracedFrame frame;
    frame.line = line_;
    frame.sinceStart = std::chrono::duration_cast<std::chrono::microseconds>(now_ - start_);
    frame.wallClock = std::chrono::system_clock::now();
    frame.direction = FrameDirection::Answer;
    frame.reason = reason;
    frame.text.assign(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(length));
    for (std::size_t left = length; left > 0 && !pieces_.empty();) {
        const std::size_t taken = std::min(left, pieces_.front());
        frame.pieces.push_back(taken);
        left -= taken;
        pieces_.front() -= taken;
        if (pieces_.front() == 0)
            pieces_.pop_front();
    }
    return frame;
}

void LineTrace::emit(std::size_t length, FrameReason reason)
{
    TracedFrame frame = frameOf(length, reason);
    if (reason == FrameReason::Answer)
        judgeAnswer(frame);
    waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(length));
    handler_(frame);
}

void LineTrace::judgeAnswer(TracedFrame& frame)
{
    const std::vector<unsigned char> request =
        requests_.empty() ? std::vector<unsigned char>() : requests_.back().frame;
    frame.fields = frameBytes(waiting_, 0);
    switch (judgeFrame(waiting_, 0, request)) {
    case FrameVerdict::Malformed:
        frame.reason = FrameReason::Malformed;
        return;
    case FrameVerdict::BadCheck:
        frame.reason = FrameReason::BadCheck;
        return;
    case FrameVerdict::ZeroLead:
        frame.reason = FrameReason::ZeroLead;
        return;
    case FrameVerdict::Answer:
        if (!requests_.back().answered) {
            requests_.back().answered = true;
            frame.reason = FrameReason::Answer;
            frame.latency = std::chrono::duration_cast<std::chrono::microseconds>(
                now_ - requests_.back().sentAt);
            return;
        }
        break;
    case FrameVerdict::WrongEcho:
        break;
    }
    // Not the answer to the request waiting: perhaps to one sent before.
    const auto echoed =
        std::find_if(requests_.rbegin(), requests_.rend(),
                     [&](const SentRequest& sent) { return sameEcho(sent.frame, *frame.fields); });
    if (echoed == requests_.rend()) {
        frame.reason = FrameReason::WrongEcho;
        return;
    }
    // Late: the engine had waited its whole time limit for it. Stale: it comes in place of
    // the answer to a newer request.
    frame.reason = echoed->timedOut ? FrameReason::Late : FrameReason::Stale;
    frame.latency = std::chrono::duration_cast<std::chrono::microseconds>(now_ - echoed->sentAt);
    echoed->answered = true;
}

} // namespace trelvo
