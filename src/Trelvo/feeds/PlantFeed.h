#pragma once

#include <Trelvo/readings/UnitReading.h>
#include <Trelvo/receiver/UnitLink.h>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace trelvo {

// How the logger's own store stands: what it kept, what waits for the database, and whether
// the database and the other feeds are reachable.
struct StoreState
{
    unsigned long long kept = 0;
    // None when the spool cannot be read.
    std::optional<std::size_t> waiting = 0;
    bool databaseGiven = false;
    bool databaseUp = false;
    // With a broker to publish to: whether it is connected.
    std::optional<bool> brokerUp;
};

// Something outside the logger that follows a running poll: a message broker, a monitoring
// endpoint. Every call comes from the line's thread and must return at once: a feed that
// waits on the network does so on a thread of its own.
class PlantFeed
{
public:
    virtual ~PlantFeed() = default;

    // The lines are open and polling begins: until then the logger has told the outside
    // nothing, so that a start that fails leaves no trace (no online state, no will).
    virtual void linesOpen() = 0;
    // A unit's report, already kept when the logger keeps readings.
    virtual void unitReported(const UnitReading& reading) = 0;
    // A unit that did not answer its request after all its retries.
    virtual void unitSilent(const std::string& port, unsigned int unit, const UnitLink& link) = 0;
    // The units of a line, as its search found them (none when the search went unanswered).
    virtual void lineSearched(const std::string& port, unsigned int units) = 0;
    // A pass over every unit of the line, and how long it took.
    virtual void passEnded(const std::string& port, std::chrono::duration<double> took) = 0;
    // The line answers (a search found units) or is down (no answer, device gone).
    virtual void lineUp(const std::string& port, bool up) = 0;
    // About once a second while polling.
    virtual void storeState(const StoreState& state) = 0;
    // The logger ends; a feed tells the outside and lets go within the deadline. False when
    // its thread is still held (a name lookup that hangs), so the program must end without
    // waiting for it.
    virtual bool ending(std::chrono::steady_clock::time_point deadline) = 0;
};

} // namespace trelvo
