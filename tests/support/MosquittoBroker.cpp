/*
 * Writes a broker configuration into the test's own folder and runs mosquitto on it through
 * ServerProcess, ready only once the main listener and every extra listener port take connections.
 */
#include "MosquittoBroker.h"

#include <fstream>

unsigned short MosquittoBroker::freePort()
{
    return ServerProcess::freePort();
}

// The port is taken once here, so a later start() after stop() listens on the same one.
MosquittoBroker::MosquittoBroker(std::vector<std::string> configuration) : port_(freePort())
{
    std::ofstream conf(folder_.file("mosquitto.conf"));
    conf << "listener " << port_ << " 127.0.0.1\n";
    bool anonymous = true;
    for (const std::string& line : configuration) {
        conf << line << '\n';
        // Any line beginning with "password_file" turns anonymous access off.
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
    process_.start({"mosquitto", "-c", folder_.file("mosquitto.conf")}, folder_.file("broker.log"),
                   [this] {
                       if (!ServerProcess::takesConnections(port_))
                           return false;
                       for (const unsigned short other : otherPorts_)
                           if (!ServerProcess::takesConnections(other))
                               return false;
                       return true;
                   });
}

void MosquittoBroker::stop()
{
    process_.stop();
}
