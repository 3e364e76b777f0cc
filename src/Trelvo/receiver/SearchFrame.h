#pragma once

#include <vector>

// The search for units: a read of unit 1's sensor 1, whose answer's lead byte is the number of
// units on the line. The engine's scan and the probe of every serial device send the same frame.
class SearchFrame
{
public:
    static std::vector<unsigned char> frame();
    // The unit count of the first well-formed answer to the search in a delivery (strictly
    // read: hex digits, check byte, echo), or 0 while there is none.
    static unsigned int unitCountIn(const std::vector<unsigned char>& delivery);
};
