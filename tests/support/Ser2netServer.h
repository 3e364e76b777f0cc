#pragma once

#include "ServerProcess.h"
#include "TemporaryFolder.h"

#include <string>

// A real ser2net of the test's own in front of one serial device: a raw TCP accepter and a
// Telnet COM port control (RFC 2217) accepter, each on a free loopback port. It can be killed
// and started again on the same ports; it is ended at the end of the scope. Both accepters
// share the device: one is free a moment after the other's client left.
class Ser2netServer
{
public:
    // How ser2net hands the line's bytes to the network: at once, each read from the device in
    // a segment of its own (the settings the README recommends), or as ser2net does unless told,
    // waiting a few character times for more bytes and sending with Nagle's algorithm.
    enum class Forwarding
    {
        AtOnce,
        Ser2netDefault,
    };

    explicit Ser2netServer(const std::string& device, Forwarding forwarding = Forwarding::AtOnce);

    std::string rawUrl() const { return "tcp://127.0.0.1:" + std::to_string(rawPort_); }
    std::string rfc2217Url() const { return "rfc2217://127.0.0.1:" + std::to_string(rfc2217Port_); }
    // Started, both ports listened on within a few seconds, or throws.
    void start();
    void kill() { process_.kill(); }

private:
    TemporaryFolder folder_;
    unsigned short rawPort_;
    unsigned short rfc2217Port_;
    ServerProcess process_;
};
