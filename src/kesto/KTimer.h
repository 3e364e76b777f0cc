#pragma once

#include <chrono>
#include <functional>
#include <kesto/kesto_export.h>

namespace kesto {

// Preset timer in milliseconds on the monotonic clock.
// Tests replace the clock process-wide (setClock) so that time-outs need no real waiting.
class KESTO_EXPORT KTimer
{
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    KTimer() = default;
    virtual ~KTimer() = default;

    void setPreset(unsigned long long milliseconds) { preset_ = milliseconds; }
    unsigned long long preset() const { return preset_; }
    void start();
    // True once the preset has elapsed since start(); false before the first start().
    bool isDone() const;
    // Milliseconds left until isDone(); 0 once done. Lets event-driven callers sleep exactly.
    unsigned long long remaining() const;

    // An empty clock restores the monotonic clock.
    static void setClock(Clock clock);
    static std::chrono::steady_clock::time_point now();

private:
    unsigned long long preset_ = 0;
    bool started_ = false;
    std::chrono::steady_clock::time_point start_{};
};

} // namespace kesto
