#pragma once

#include <chrono>
#include <kesto/KSerialDevices.h>
#include <string>
#include <vector>

namespace trelvo {

// Where the serial devices and their other names are looked for.
struct DeviceFolders : kesto::KDeviceFolders
{
    std::string aliases; // the data folder with the comN links
};

// One real device and what became of probing it.
struct ProbedLine
{
    enum class State
    {
        Answered,  // receivers answered the search; units holds their count
        Silent,    // opened, but no usable answer in time
        Busy,      // another program holds it
        Forbidden, // no permission
        Unusable,  // any other reason; reason tells which
    };

    std::string device;                   // the device itself, links resolved
    std::vector<std::string> stableNames; // its /dev/serial/by-id links
    std::vector<int> aliases;             // the n of every comN alias pointing at it
    State state = State::Silent;
    unsigned int units = 0;
    std::string reason;

    // The by-id name where there is one (it survives re-plugging), else the device.
    const std::string& preferredName() const
    {
        return stableNames.empty() ? device : stableNames.front();
    }
};

// Finds the serial lines where receivers answer: every serial device, under whatever names it
// appears, is probed once with the search request at the line speed, all devices side by side, so
// the whole search takes about one time-out however many devices there are.
class LineFinder
{
public:
    explicit LineFinder(DeviceFolders folders) : folders_(std::move(folders)) {}

    // Every distinct device with its other names, not yet probed, in path order.
    std::vector<ProbedLine> devices() const;
    std::vector<ProbedLine> probe(std::chrono::milliseconds timeout) const;

private:
    DeviceFolders folders_;
};

} // namespace trelvo
