#include "Ser2netServer.h"

#include <fstream>

Ser2netServer::Ser2netServer(const std::string& device, Forwarding forwarding)
    : rawPort_(ServerProcess::freePort()), rfc2217Port_(ServerProcess::freePort())
{
    // One client at a time on each accepter, as on a device server; no lock files, since the
    // device is the test's own pseudo-terminal.
    const bool atOnce = forwarding == Forwarding::AtOnce;
    const std::string tcp = atOnce ? "tcp(nodelay)" : "tcp";
    const std::string options = std::string("  options:\n    kickolduser: false\n") +
                                (atOnce ? "    chardelay: false\n" : "");
    std::ofstream conf(folder_.file("ser2net.yaml"));
    conf << "connection: &raw\n"
         << "  accepter: " << tcp << ",127.0.0.1," << rawPort_ << "\n"
         << "  connector: serialdev," << device << ",19200n81,local\n"
         << options << "connection: &rfc2217\n"
         << "  accepter: telnet(rfc2217)," << tcp << ",127.0.0.1," << rfc2217Port_ << "\n"
         << "  connector: serialdev," << device << ",19200n81,local\n"
         << options;
    conf.close();
    start();
}

void Ser2netServer::start()
{
    process_.start({"ser2net", "-n", "-u", "-c", folder_.file("ser2net.yaml"), "-P",
                    folder_.file("ser2net.pid")},
                   folder_.file("ser2net.log"), [this] {
                       return ServerProcess::isListenedOn(rawPort_) &&
                              ServerProcess::isListenedOn(rfc2217Port_);
                   });
}
