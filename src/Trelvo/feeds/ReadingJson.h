#pragma once

#include <Trelvo/readings/UnitReading.h>
#include <string>

namespace trelvo {

// A unit report as one JSON object: the fields of poll's CSV under the same names, in the same
// order and with the same values (the online flag as true or false, an unknown register null).
class ReadingJson
{
public:
    static std::string of(const UnitReading& reading);
};

} // namespace trelvo
