#pragma once

#include <string>
#include <vector>

namespace trelvo {

// Units of one station's port, as a viewer of the log shows them together.
struct ReadingSelection
{
    std::string station;
    std::string port;
    // In ascending order.
    std::vector<unsigned int> units;
};

} // namespace trelvo
