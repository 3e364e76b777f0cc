#include "MosquittoBroker.h"

#include "Eventually.h"

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

sockaddr_in loopback(unsigned short port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

bool takesConnections(unsigned short port)
{
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(port);
    const bool connected =
        ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(socket);
    return connected;
}

} // namespace

unsigned short MosquittoBroker::freePort()
{
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    if (::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(socket);
        throw std::runtime_error("no free loopback port");
    }
    ::close(socket);
    return ntohs(address.sin_port);
}

MosquittoBroker::MosquittoBroker(std::vector<std::string> configuration) : port_(freePort())
{
    std::ofstream conf(folder_.file("mosquitto.conf"));
    conf << "listener " << port_ << " 127.0.0.1\n";
    bool anonymous = true;
    for (const std::string& line : configuration) {
        conf << line << '\n';
        anonymous = anonymous && line.rfind("password_file", 0) != 0;
        if (line.rfind("listener ", 0) == 0)
            otherPorts_.push_back(static_cast<unsigned short>(std::stoi(line.substr(9))));
    }
    conf << "allow_anonymous " << (anonymous ? "true" : "false") << '\n';
    conf.close();
    start();
}

MosquittoBroker::~MosquittoBroker()
{
    stop();
}

void MosquittoBroker::start()
{
    const std::string conf = folder_.file("mosquitto.conf");
    const std::string log = folder_.file("broker.log");
    std::vector<std::string> words = {"mosquitto", "-c", conf};
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const int logFile = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    pid_ = ::fork();
    if (pid_ == 0) {
        if (::dup2(logFile, STDOUT_FILENO) < 0 || ::dup2(logFile, STDERR_FILENO) < 0)
            ::_exit(127);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(logFile);
    if (pid_ < 0)
        throw std::runtime_error("cannot start mosquitto");
    int status = 0;
    const bool up = eventually(
        [&] {
            if (::waitpid(pid_, &status, WNOHANG) != 0 || !takesConnections(port_))
                return false;
            for (const unsigned short other : otherPorts_)
                if (!takesConnections(other))
                    return false;
            return true;
        },
        std::chrono::seconds(10));
    if (!up) {
        stop();
        throw std::runtime_error("mosquitto did not take connections on port " +
                                 std::to_string(port_) + "; see " + log);
    }
}

void MosquittoBroker::stop()
{
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    if (!eventually([&] { return ::waitpid(pid_, &status, WNOHANG) != 0; },
                    std::chrono::seconds(5))) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
    }
    pid_ = -1;
}
