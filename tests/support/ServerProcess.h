#pragma once

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

// A server program of the tests' own: started with its output in a log file, awaited until it
// is ready, ended by SIGTERM (SIGKILL when it lingers).
class ServerProcess
{
public:
    ServerProcess() = default;
    ~ServerProcess() { stop(); }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Throws when ready() does not hold within a few seconds, or the server ended.
    void start(std::vector<std::string> words, const std::string& logPath,
               const std::function<bool()>& ready);
    void stop();
    // Ends it at once, as a crash or a pulled plug would.
    void kill();
    bool running() const { return pid_ > 0; }

    // Whether a loopback port takes connections now.
    static bool takesConnections(unsigned short port);
    // Whether something listens on an IPv4 port, found without connecting to it (a server
    // that serves one client at a time would be busy with the look for a moment) or binding it.
    static bool isListenedOn(unsigned short port);
    // A loopback port nothing listened on a moment ago.
    static unsigned short freePort();

private:
    pid_t pid_ = -1;
};
