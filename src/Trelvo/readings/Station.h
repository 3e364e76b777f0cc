#pragma once

#include <string>

namespace trelvo {

// The name readings and commissioning records are kept under when none is given.
class Station
{
public:
    // The host name, or "localhost" when it cannot be had.
    static std::string defaultName();
};

} // namespace trelvo
