#pragma once

#include <chrono>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

// A Unix socket where a PostgreSQL server of that folder and port would listen, which takes
// every connection and never answers: a server that hangs. Its connections stay open until
// the end of the scope.
class SilentServer
{
public:
    SilentServer(const std::string& folder, int port)
    {
        const std::string path = folder + "/.s.PGSQL." + std::to_string(port);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.size() >= sizeof address.sun_path)
            throw std::runtime_error("socket path too long: " + path);
        path.copy(address.sun_path, path.size());
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listener_ < 0 ||
            ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 8) != 0)
            throw std::runtime_error("cannot listen on " + path);
    }
    ~SilentServer()
    {
        for (const int connection : connections_)
            ::close(connection);
        ::close(listener_);
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    // The pid of the next process that connects, waited for at most limit; 0 when none came.
    pid_t nextClient(std::chrono::milliseconds limit)
    {
        pollfd waiting{listener_, POLLIN, 0};
        if (::poll(&waiting, 1, static_cast<int>(limit.count())) != 1)
            return 0;
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            return 0;
        connections_.push_back(connection);
        ucred peer{};
        socklen_t size = sizeof peer;
        return ::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 ? peer.pid : 0;
    }

private:
    int listener_ = -1;
    std::vector<int> connections_;
};
