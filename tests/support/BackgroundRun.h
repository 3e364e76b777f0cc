#pragma once

#include "ChildRun.h"

#include <atomic>
#include <csignal>
#include <future>
#include <string>
#include <vector>

// A child that runs while the test talks to it (a logger, a server). It is known by its pid
// once its first output arrives; finish() signals it and collects the run, as does the end of
// the scope. ChildRun's time limit bounds every wait.
class BackgroundRun
{
public:
    BackgroundRun(std::string program, std::vector<std::string> arguments, double timeLimitSeconds,
                  int endSignal = SIGTERM)
        : endSignal_(endSignal)
    {
        run_ = std::async(std::launch::async, [=] {
            return ChildRun::run(
                program, arguments, [this](pid_t child, const std::string&) { pid_ = child; },
                timeLimitSeconds);
        });
    }
    ~BackgroundRun()
    {
        if (run_.valid())
            finish();
    }
    BackgroundRun(const BackgroundRun&) = delete;
    BackgroundRun& operator=(const BackgroundRun&) = delete;

    ChildRun finish()
    {
        if (const pid_t child = pid_.load(); child > 0)
            ::kill(child, endSignal_);
        return run_.get();
    }

private:
    int endSignal_;
    std::atomic<pid_t> pid_{0};
    std::future<ChildRun> run_;
};
