// The capture's writer thread: frames that find its queue full are counted, never waited for,
// and every frame it kept reaches the file as an enhanced packet block.
#include <Trelvo/traffic/PcapRecorder.h>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// The blocks of a pcapng stream in this machine's byte order: how many of each type.
std::map<std::uint32_t, std::size_t> blockCounts(const std::string& bytes)
{
    std::map<std::uint32_t, std::size_t> counts;
    for (std::size_t at = 0; at + 8 <= bytes.size();) {
        std::uint32_t type = 0;
        std::uint32_t length = 0;
        std::memcpy(&type, bytes.data() + at, 4);
        std::memcpy(&length, bytes.data() + at + 4, 4);
        if (length < 12 || at + length > bytes.size())
            break;
        ++counts[type];
        at += length;
    }
    return counts;
}

TEST(PcapRecorder, AFullQueueLosesFramesAndCountsThemWhileTheLineGoesOn)
{
    // A FIFO whose reader holds back: the writer blocks once the pipe is full.
    const std::string fifo =
        (std::filesystem::temp_directory_path() / ("pcap-recorder-" + std::to_string(::getpid())))
            .string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);

    constexpr std::size_t queueLength = 4;
    constexpr std::size_t offered = 20000;
    trelvo::PcapRecorder recorder(queueLength);
    ASSERT_TRUE(recorder.open(fifo));
    ASSERT_TRUE(recorder.start({"/dev/ttyUSB0"}));
    trelvo::TracedFrame frame;
    frame.text = "<0201030108dad3>";
    frame.direction = trelvo::FrameDirection::Answer;
    // Far more than the pipe holds: record() must come back each time all the same.
    for (std::size_t i = 0; i < offered; ++i)
        recorder.record(frame);
    const std::size_t lost = recorder.lostFrames();
    EXPECT_GT(lost, 0u);

    std::string written;
    std::thread drain([&] {
        ::fcntl(reader, F_SETFL, 0);
        char buffer[65536];
        for (ssize_t got; (got = ::read(reader, buffer, sizeof buffer)) > 0;)
            written.append(buffer, static_cast<std::size_t>(got));
    });
    EXPECT_TRUE(recorder.finish());
    drain.join();
    ::close(reader);
    ::unlink(fifo.c_str());

    EXPECT_EQ(recorder.lostFrames(), lost);
    const auto counts = blockCounts(written);
    EXPECT_EQ(counts.at(0x0A0D0D0A), 1u);
    EXPECT_EQ(counts.at(1), 1u);
    EXPECT_EQ(counts.at(6), offered - lost);
}

} // namespace
