#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ovixsim {

// Misbehaviour on demand, for the tests, the benchmark and the demo.
struct Faults
{
    bool silent = false;           // no unit answers at all
    bool zeroLeadByte = false;     // every answer carries the lead byte 00
    bool splitDelivery = false;    // every answer reaches the line in two halves
    std::size_t garbageBytes = 0;  // this many junk bytes go out ahead of every answer
    bool invalidHex = false;       // the value field of every answer holds non-hex characters
    bool badCheck = false;         // the check byte of every answer is wrong
    double dropShare = 0.0;        // share of answers left out (0..1), chosen by the seed
    unsigned int stubbornUnit = 0; // this address echoes writes but keeps its old values
    unsigned int deadUnit = 0;     // this address never answers
    bool lateByOne = false;        // every answer is the one due to the request before
    unsigned int slowMs = 0;       // each answer starts up to this many ms late (seeded)
    std::size_t silentAfter = 0;   // the line falls silent after this many requests (0: never)
};

// A line of Ovix receiver units, addresses 1..N, without any I/O: it turns a request text into
// the response text a unit would send. It knows the line format on its own, apart from the
// program's code, so that a mistake there cannot hide itself by being made on both sides. Sensor
// values follow a deterministic seeded signal. Not thread-safe: while a PtySimulator serves it from
// its thread, leave it alone.
class DeviceModel
{
public:
    static constexpr unsigned int maxUnits = 255;
    static constexpr std::size_t frameLength = 16;
    static constexpr std::array<std::uint16_t, 4> defaultConfiguration = {3, 50, 80, 750};

    // The count is kept within 1..255, the range a lead byte can carry.
    explicit DeviceModel(unsigned int unitCount, std::uint32_t seed = 1);

    // The response to a 16-character request; "" when no unit answers (bad shape or check
    // byte, unknown address, command or register, or a fault).
    std::string respond(const std::string& request16);

    unsigned int unitCount() const { return static_cast<unsigned int>(units_.size()); }
    std::uint16_t configRegister(unsigned int address, unsigned int reg) const;
    void setConfigRegister(unsigned int address, unsigned int reg, std::uint16_t value);
    // The sensor value served last (0 before the first read) and the running average.
    std::uint16_t sensorValue(unsigned int address, unsigned int reg) const;
    std::uint16_t sensorAverage(unsigned int address, unsigned int reg) const;

    Faults& faults() { return faults_; }
    const Faults& faults() const { return faults_; }
    // Junk bytes from the seeded generator (never '<' or '>', so they cannot fake a frame).
    std::string garbage(std::size_t count);
    // How much later than the line allows the next answer starts: evenly spread up to the
    // slow fault's bound, from the seeded generator.
    std::chrono::microseconds answerDelay();

private:
    struct Sensor
    {
        std::uint64_t state = 0;
        std::uint16_t baseline = 0;
        std::uint16_t value = 0;
        std::uint16_t average = 0;
        bool sampled = false;
    };
    struct Unit
    {
        std::array<std::uint16_t, 4> configuration = defaultConfiguration;
        std::array<Sensor, 4> sensors;
    };

    const Unit* unitAt(unsigned int address) const;
    Unit* unitAt(unsigned int address);
    std::uint16_t readSensor(Sensor& sensor);
    std::uint64_t nextRandom();

    std::string answerFor(const std::string& request16);

    std::vector<Unit> units_;
    Faults faults_;
    // With lateByOne: the answer held back for the next request.
    std::string heldAnswer_;
    std::size_t requestsSeen_ = 0;
    std::uint64_t randomState_;
};

} // namespace ovixsim
