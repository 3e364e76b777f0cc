#pragma once

#include <kesto/kesto_export.h>
#include <string>

namespace kesto {

// Text conversions used across the libraries. Invalid input never throws: it converts to 0.
class KESTO_EXPORT KStringUtil
{
public:
    static std::string toString(int value);
    static std::string toString(unsigned int value);
    // Decimal value of the whole text (optional sign); empty, invalid or out-of-range text is 0.
    static int toInt(const std::string& text);
    // Value of the hexadecimal digits (either case); text holding any other character is 0.
    static unsigned int hexToUInt(const std::string& text);
    // ASCII lower-case copy; bytes outside A-Z are kept as they are.
    static std::string toLower(const std::string& text);
};

} // namespace kesto
