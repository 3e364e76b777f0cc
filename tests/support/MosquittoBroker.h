#pragma once

#include "ServerProcess.h"
#include "TemporaryFolder.h"

#include <string>
#include <vector>

// A real mosquitto broker of the test's own on a free loopback port, anonymous clients allowed
// unless the configuration lines given say otherwise. It can be stopped and started again on
// the same port; it is killed at the end of the scope.
class MosquittoBroker
{
public:
    // configuration: lines added to the listener's, e.g. "password_file <path>"; the ports of
    // further "listener" lines are awaited too.
    explicit MosquittoBroker(std::vector<std::string> configuration = {});
    ~MosquittoBroker();
    MosquittoBroker(const MosquittoBroker&) = delete;
    MosquittoBroker& operator=(const MosquittoBroker&) = delete;

    unsigned short port() const { return port_; }
    // Started, its port taking connections within a few seconds, or throws.
    void start();
    // Ended by SIGTERM, or SIGKILL when it does not go within a few seconds.
    void stop();

    // A loopback port nothing listened on a moment ago.
    static unsigned short freePort();

private:
    TemporaryFolder folder_;
    unsigned short port_;
    std::vector<unsigned short> otherPorts_;
    ServerProcess process_;
};
