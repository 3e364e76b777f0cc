#pragma once

#include <Trelvo/readings/UnitReading.h>
#include <string>

namespace trelvo {

// A unit report as one JSON object: the fields of poll's CSV under the same names and with the
// same values (the online flag as true or false), then the station and the port.
class ReadingJson
{
public:
    static std::string of(const UnitReading& reading);
};

} // namespace trelvo
