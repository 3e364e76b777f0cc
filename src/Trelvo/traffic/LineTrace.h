#pragma once

#include <Trelvo/traffic/TracedFrame.h>
#include <chrono>
#include <deque>
#include <functional>
#include <kesto/KLineTap.h>
#include <vector>

namespace trelvo {

// Cuts the bytes crossing one line into frames and judges each answer with the same strict
// check the engine uses, against the request it was sent for: the engine and the trace never
// disagree about a frame. Runs on the line's thread; every frame goes to the handler at once.
class LineTrace : public kesto::KLineTap
{
public:
    using Handler = std::function<void(const TracedFrame&)>;
    // The time the engine gives the request in flight for its answer.
    using TimeLimit = std::function<std::chrono::milliseconds()>;

    // retries: how often the engine sends a request again before it gives up.
    LineTrace(std::size_t line, std::chrono::steady_clock::time_point start, unsigned int retries,
              TimeLimit timeLimit, Handler handler);

    void transmitted(const std::string& text) override;
    void received(const unsigned char* bytes, std::size_t count) override;

private:
    struct SentRequest
    {
        std::vector<unsigned char> frame;
        std::chrono::steady_clock::time_point sentAt;
        bool answered = false;
        // An attempt went unanswered for the engine's whole time limit.
        bool timedOut = false;
    };

    // Requests kept to tell a stale or late answer from one that echoes nothing sent.
    static constexpr std::size_t rememberedRequests = 16;

    TracedFrame frameOf(std::size_t length, FrameReason reason);
    void judgeAnswer(TracedFrame& frame);
    // Hands over the first length bytes of the input waiting.
    void emit(std::size_t length, FrameReason reason);
    void cutFrames();

    std::size_t line_;
    std::chrono::steady_clock::time_point start_;
    unsigned int retries_;
    TimeLimit timeLimit_;
    Handler handler_;
    std::chrono::steady_clock::time_point now_;
    // Input not yet handed over and the sizes of the reads it came in, oldest first.
    std::vector<unsigned char> waiting_;
    std::deque<std::size_t> pieces_;
    // The newest request last.
    std::deque<SentRequest> requests_;
    unsigned int attempt_ = 0;
};

} // namespace trelvo
