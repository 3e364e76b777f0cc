/*
 * Writes a pcapng file by hand. begin() writes a section header and one interface per port name,
 * so a frame's line is its interface's position in that list. add() writes one enhanced packet
 * block per frame, and write() wraps each body in its type and length. Integers are copied in host
 * byte order, which the section's byte-order magic lets readers detect. fail() keeps the first
 * error together with the path, and close() still reports it on later calls.
 */
#include <Trelvo/traffic/PcapngWriter.h>
#include <cerrno>
#include <cstring>

namespace trelvo {

namespace {

constexpr std::uint32_t sectionHeaderBlock = 0x0A0D0D0A;
constexpr std::uint32_t interfaceDescriptionBlock = 1;
constexpr std::uint32_t enhancedPacketBlock = 6;
constexpr std::uint32_t byteOrderMagic = 0x1A2B3C4D;
constexpr std::uint16_t endOfOptions = 0;
constexpr std::uint16_t comment = 1;
constexpr std::uint16_t interfaceName = 2;
constexpr std::uint16_t timeStampResolution = 9;
constexpr std::uint16_t packetFlags = 2;
// 10^-6 s.
constexpr unsigned char microseconds = 6;

// Appends the value's raw bytes in host byte order.
template <typename Number> void put(std::string& out, Number value)
{
    char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    out.append(bytes, sizeof value);
}

void padToFour(std::string& out)
{
    // A size of 13 gets 3 zero bytes, while a size of 12 gets none.
    out.append((4 - out.size() % 4) % 4, '\0');
}

// The length field counts the value without padding. Padding measures the whole buffer, so it
// aligns this option only because everything before it is a multiple of four bytes.
void putOption(std::string& out, std::uint16_t code, const std::string& value)
{
    put(out, code);
    put(out, static_cast<std::uint16_t>(value.size()));
    out += value;
    padToFour(out);
}

void endOptions(std::string& out)
{
    put(out, endOfOptions);
    put(out, std::uint16_t{0});
}

} // namespace

bool PcapngWriter::open(const std::string& path)
{
    path_ = path;
    file_.reset(std::fopen(path.c_str(), "wb"));
    return file_ ? true : fail();
}

bool PcapngWriter::begin(const std::vector<std::string>& portNames)
{
    std::string section;
    put(section, byteOrderMagic);
    // Format version 1.0.
    put(section, std::uint16_t{1});
    put(section, std::uint16_t{0});
    // The section's length is not known beforehand.
    put(section, std::int64_t{-1});
    if (!write(sectionHeaderBlock, section))
        return false;
    for (const std::string& name : portNames) {
        std::string interface;
        put(interface, linkTypeUser0);
        put(interface, std::uint16_t{0});
        // No snapshot length limit.
        put(interface, std::uint32_t{0});
        putOption(interface, interfaceName, name);
        // One byte, 6, marks timestamps as microseconds, matching the stamps add() writes.
        putOption(interface, timeStampResolution, std::string(1, static_cast<char>(microseconds)));
        endOptions(interface);
        if (!write(interfaceDescriptionBlock, interface))
            return false;
    }
    return flush();
}

bool PcapngWriter::add(std::size_t interface, std::chrono::system_clock::time_point time,
                       Direction direction, const std::string& bytes, const std::string& text)
{
    const auto stamp = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch()).count());
    std::string packet;
    put(packet, static_cast<std::uint32_t>(interface));
    // The 64-bit microsecond stamp is written as its high 32 bits, then its low 32 bits.
    put(packet, static_cast<std::uint32_t>(stamp >> 32));
    put(packet, static_cast<std::uint32_t>(stamp & 0xffffffffu));
    // The captured and original lengths are the same, since frames are never cut.
    put(packet, static_cast<std::uint32_t>(bytes.size()));
    put(packet, static_cast<std::uint32_t>(bytes.size()));
    packet += bytes;
    padToFour(packet);
    put(packet, packetFlags);
    // The flags option carries a 4-byte value: the direction's number.
    put(packet, std::uint16_t{4});
    put(packet, static_cast<std::uint32_t>(direction));
    if (!text.empty())
        putOption(packet, comment, text);
    endOptions(packet);
    return write(enhancedPacketBlock, packet);
}

bool PcapngWriter::write(std::uint32_t type, const std::string& body)
{
    if (!file_)
        return false;
    // Type and length before the body, the length again after it.
    const auto length = static_cast<std::uint32_t>(body.size() + 12);
    std::string block;
    block.reserve(length);
    put(block, type);
    put(block, length);
    block += body;
    put(block, length);
    // A short write counts as a failure.
    if (std::fwrite(block.data(), 1, block.size(), file_.get()) != block.size())
        return fail();
    return true;
}

bool PcapngWriter::flush()
{
    if (!file_)
        return false;
    return std::fflush(file_.get()) == 0 ? true : fail();
}

bool PcapngWriter::close()
{
    if (!file_)
        return error_.empty();
    const bool flushed = flush();
    // release() keeps the unique_ptr from closing the file a second time. fail() is consulted only
    // if fclose itself fails, since a flush failure is already recorded.
    const bool closed = std::fclose(file_.release()) == 0;
    return flushed && (closed || fail());
}

bool PcapngWriter::fail()
{
    if (error_.empty())
        error_ = path_ + ": " + std::strerror(errno);
    return false;
}

} // namespace trelvo
