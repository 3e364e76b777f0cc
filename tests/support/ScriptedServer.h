#pragma once

#include "LoopbackPort.h"

#include <functional>
#include <poll.h>
#include <sys/socket.h>
#include <thread>

// A TCP server of the test's own on a loopback port: takes one client and plays a script on
// its socket (answer nothing, refuse an option, break off mid-answer), closing it after. Every
// wait is bounded, so a failing test ends.
class ScriptedServer
{
public:
    using Script = std::function<void(int client)>;

    explicit ScriptedServer(Script script) : script_(std::move(script))
    {
        listener_.listen();
        thread_ = std::thread([this] { serve(); });
    }
    ~ScriptedServer() { thread_.join(); }
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    std::string url(const std::string& scheme) const
    {
        return scheme + "://127.0.0.1:" + std::to_string(listener_.port());
    }

    // Waits until the client sent something or the limit passed; false on the limit.
    static bool awaitBytes(int client, int milliseconds = 10000)
    {
        pollfd entry{client, POLLIN, 0};
        return ::poll(&entry, 1, milliseconds) == 1;
    }
    // Closes with a reset instead of an orderly end, as a crashing server does.
    static void reset(int client)
    {
        const linger abort{1, 0};
        ::setsockopt(client, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    }

private:
    void serve()
    {
        pollfd entry{listener_.fd(), POLLIN, 0};
        if (::poll(&entry, 1, 20000) != 1)
            return;
        const int client = ::accept(listener_.fd(), nullptr, nullptr);
        if (client < 0)
            return;
        script_(client);
        ::close(client);
    }

    LoopbackPort listener_;
    Script script_;
    std::thread thread_;
};
