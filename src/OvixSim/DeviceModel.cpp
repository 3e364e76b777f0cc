/*
 * Turns request frames into response frames for a simulated line of units, with no I/O of its own.
 * A request is decoded from hex, and then its check byte, address, command and register are
 * tested. Faults may silence the request at this point. If it passes, a command reads or writes
 * one of four configuration registers, or reads one of four seeded sensors of the unit, and the
 * answer is encoded back to hex. Each sensor advances its own generator state, while one shared
 * generator drives drops, delays and junk bytes, so the same seed and call order repeat the same
 * line.
 */
#include <OvixSim/DeviceModel.h>
#include <algorithm>

namespace ovixsim {

namespace {

enum Command : std::uint8_t
{
    ReadRegister = 1,
    WriteRegister = 2,
    ReadSensor = 3,
    ReadAverage = 4,
};

constexpr unsigned int registersPerBank = 4;
constexpr std::size_t frameBytes = 7; // six payload bytes and their XOR

// Adds a fixed step to the state and scrambles the sum; the state advances on every call, so the
// same starting state always yields the same sequence.
std::uint64_t splitMix(std::uint64_t& state)
{
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// Value of one hex digit in either case, or -1 for any other character.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Expects "<", fourteen hex digits and ">" in exactly 16 characters; digit pairs at positions
// 1..14 fill the seven bytes, high digit first. Any other length, delimiter or non-hex character
// fails.
bool parseFrame(const std::string& text, std::array<std::uint8_t, frameBytes>& bytes)
{
    if (text.size() != DeviceModel::frameLength || text.front() != '<' || text.back() != '>')
        return false;
    for (std::size_t i = 0; i < frameBytes; ++i) {
        const int high = hexDigit(text[1 + 2 * i]);
        const int low = hexDigit(text[2 + 2 * i]);
        if (high < 0 || low < 0)
            return false;
        bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return true;
}

// Writes each payload byte as two lowercase digits and appends the XOR of all six, so the result
// is always frameLength characters: payload 01 02 03 04 05 06 gives check 07 and
// "<01020304050607>".
std::string formatFrame(const std::array<std::uint8_t, frameBytes - 1>& payload)
{
    static const char digits[] = "0123456789abcdef";
    std::string text = "<";
    std::uint8_t check = 0;
    auto append = [&text](std::uint8_t byte) {
        text += digits[byte >> 4];
        text += digits[byte & 0x0f];
    };
    for (const std::uint8_t byte : payload) {
        append(byte);
        check ^= byte;
    }
    append(check);
    text += '>';
    return text;
}

} // namespace

// Each sensor's generator starts from seed, address and register mixed, so sensors differ yet
// repeat for the same seed; baselines fall in 400..3599. A unit count of 0 becomes 1 and anything
// above 255 becomes 255.
DeviceModel::DeviceModel(unsigned int unitCount, std::uint32_t seed)
    : units_(std::clamp(unitCount, 1u, maxUnits)), randomState_(seed)
{
    for (std::size_t address = 1; address <= units_.size(); ++address) {
        for (unsigned int reg = 0; reg < registersPerBank; ++reg) {
            Sensor& sensor = units_[address - 1].sensors[reg];
            sensor.state = (std::uint64_t{seed} << 32) ^ (address << 8) ^ reg;
            sensor.baseline = static_cast<std::uint16_t>(400 + splitMix(sensor.state) % 3200);
        }
    }
}

// Addresses are 1-based; 0 or anything above the unit count gives null.
const DeviceModel::Unit* DeviceModel::unitAt(unsigned int address) const
{
    if (address < 1 || address > units_.size())
        return nullptr;
    return &units_[address - 1];
}

DeviceModel::Unit* DeviceModel::unitAt(unsigned int address)
{
    return const_cast<Unit*>(static_cast<const DeviceModel*>(this)->unitAt(address));
}

std::uint64_t DeviceModel::nextRandom()
{
    return splitMix(randomState_);
}

std::uint16_t DeviceModel::readSensor(Sensor& sensor)
{
    // Noise lies in -64..64; with baselines of at least 400 the value stays within 336..3663 and
    // cannot wrap.
    const int noise = static_cast<int>(splitMix(sensor.state) % 129) - 64;
    sensor.value = static_cast<std::uint16_t>(sensor.baseline + noise);
    // The first reading seeds the average; later ones move it by an eighth of the gap, truncated
    // toward zero, so a gap under 8 leaves it unchanged: average 1000 and value 1015 give 1001,
    // value 1007 gives 1000.
    if (!sensor.sampled) {
        sensor.average = sensor.value;
        sensor.sampled = true;
    } else {
        // Exponential running average over about eight readings.
        const int average = sensor.average + (sensor.value - sensor.average) / 8;
        sensor.average = static_cast<std::uint16_t>(average);
    }
    return sensor.value;
}

std::chrono::microseconds DeviceModel::answerDelay()
{
    if (faults_.slowMs == 0)
        return std::chrono::microseconds(0);
    // Spread evenly over 0..slowMs*1000 microseconds inclusive; slowMs 300 gives 0..300000 µs.
    return std::chrono::microseconds(nextRandom() % (faults_.slowMs * 1000ULL + 1));
}

std::string DeviceModel::respond(const std::string& request16)
{
    // Counted before any parsing, so malformed requests also bring silentAfter closer.
    ++requestsSeen_;
    std::string answer = answerFor(request16);
    // The fresh answer is kept and the held one goes out, so the first request gets "" and each
    // later one gets its predecessor's answer, even a held "".
    if (faults_.lateByOne)
        std::swap(answer, heldAnswer_);
    return answer;
}

std::string DeviceModel::answerFor(const std::string& request16)
{
    std::array<std::uint8_t, frameBytes> bytes{};
    if (!parseFrame(request16, bytes))
        return std::string();
    std::uint8_t check = 0;
    // The XOR of the six payload bytes must equal the seventh; the lead byte bytes[0] is tested
    // only through this sum.
    for (std::size_t i = 0; i + 1 < frameBytes; ++i)
        check ^= bytes[i];
    const unsigned int address = bytes[1];
    const std::uint8_t command = bytes[2];
    const unsigned int reg = bytes[3];
    Unit* const unit = unitAt(address);
    // With silentAfter 3, requests one to three may be answered and none after.
    if (check != bytes[6] || unit == nullptr || reg >= registersPerBank || command < ReadRegister ||
        command > ReadAverage || faults_.silent || address == faults_.deadUnit ||
        (faults_.silentAfter > 0 && requestsSeen_ > faults_.silentAfter))
        return std::string();
    // The top 53 random bits scaled by 2^-53 give a number in [0,1), so a share of 1 drops every
    // answer and 0.25 about a quarter.
    if (faults_.dropShare > 0.0 &&
        static_cast<double>(nextRandom() >> 11) * 0x1.0p-53 < faults_.dropShare)
        return std::string();

    std::uint16_t value = 0;
    switch (command) {
    case ReadRegister:
        value = unit->configuration[reg];
        break;
    case WriteRegister:
        value = static_cast<std::uint16_t>(bytes[4] << 8 | bytes[5]);
        // The stubborn unit still echoes the requested value, so only a later read shows the write
        // was ignored.
        if (address != faults_.stubbornUnit)
            unit->configuration[reg] = value;
        break;
    case ReadSensor:
        value = readSensor(unit->sensors[reg]);
        break;
    // Only ReadAverage reaches here, since other commands were rejected above; it returns the
    // average without taking a new reading.
    default:
        value = unit->sensors[reg].average;
        break;
    }
    // The lead byte carries the unit count, which the constructor keeps within 1..255 so it fits a
    // byte.
    const auto lead = static_cast<std::uint8_t>(faults_.zeroLeadByte ? 0 : units_.size());
    std::string response =
        formatFrame({lead, bytes[1], command, bytes[3], static_cast<std::uint8_t>(value >> 8),
                     static_cast<std::uint8_t>(value & 0xff)});
    // Characters 9..12 are the two value bytes; the check digits stay as computed.
    if (faults_.invalidHex)
        response.replace(9, 4, "zzzz");
    // The check byte's last digit, changed: the rest of the frame stays well formed.
    if (faults_.badCheck)
        response[frameLength - 2] = response[frameLength - 2] == '0' ? '1' : '0';
    return response;
}

// In these accessors an unknown address or register reads as 0 and writes are ignored.
std::uint16_t DeviceModel::configRegister(unsigned int address, unsigned int reg) const
{
    const Unit* const unit = unitAt(address);
    return unit != nullptr && reg < registersPerBank ? unit->configuration[reg] : 0;
}

void DeviceModel::setConfigRegister(unsigned int address, unsigned int reg, std::uint16_t value)
{
    Unit* const unit = unitAt(address);
    if (unit != nullptr && reg < registersPerBank)
        unit->configuration[reg] = value;
}

std::uint16_t DeviceModel::sensorValue(unsigned int address, unsigned int reg) const
{
    const Unit* const unit = unitAt(address);
    return unit != nullptr && reg < registersPerBank ? unit->sensors[reg].value : 0;
}

std::uint16_t DeviceModel::sensorAverage(unsigned int address, unsigned int reg) const
{
    const Unit* const unit = unitAt(address);
    return unit != nullptr && reg < registersPerBank ? unit->sensors[reg].average : 0;
}

// Draws until count acceptable bytes are collected, so it may use more random values than count;
// count 0 gives "".
std::string DeviceModel::garbage(std::size_t count)
{
    std::string junk;
    junk.reserve(count);
    while (junk.size() < count) {
        const auto byte = static_cast<char>(nextRandom() & 0xff);
        if (byte != '<' && byte != '>')
            junk += byte;
    }
    return junk;
}

} // namespace ovixsim
