#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace trelvo {

// A pcapng capture file of serial lines: one interface per line, named after its port, of link
// type LINKTYPE_USER0 with microsecond time stamps; each frame an enhanced packet block whose
// flags tell its direction. Blocks are in this machine's byte order, as the format allows.
class PcapngWriter
{
public:
    static constexpr std::uint16_t linkTypeUser0 = 147;

    enum class Direction : std::uint32_t
    {
        Inbound = 1,
        Outbound = 2,
    };

    // Creates or empties the file; false, with the reason in error(), when it cannot be written.
    bool open(const std::string& path);
    // The section header and one interface per port, in this order.
    bool begin(const std::vector<std::string>& portNames);
    // The comment, when not empty, goes with the packet (Wireshark shows it as frame.comment).
    bool add(std::size_t interface, std::chrono::system_clock::time_point time, Direction direction,
             const std::string& bytes, const std::string& comment = {});
    // Puts what was added into the file, for a reader that follows it.
    bool flush();
    bool close();
    const std::string& error() const { return error_; }

private:
    struct FileCloser
    {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };

    bool write(std::uint32_t type, const std::string& body);
    bool fail();

    std::string path_;
    std::unique_ptr<std::FILE, FileCloser> file_;
    std::string error_;
};

} // namespace trelvo
