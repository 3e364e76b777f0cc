#pragma once

#include <csignal>
#include <sys/types.h>

// The operator's Ctrl-C, pressed once however often a test's condition holds after it: the
// programs take a second one as "end now, the default way", which a busy machine, where more
// output arrives before the first is handled, would otherwise bring about.
class CtrlC
{
public:
    void press(pid_t child)
    {
        if (!pressed_)
            pressed_ = ::kill(child, SIGINT) == 0;
    }
    bool pressed() const { return pressed_; }

private:
    bool pressed_ = false;
};
