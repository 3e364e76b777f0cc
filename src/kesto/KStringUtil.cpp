/*
 * Converts between integers and text without throwing, so any parse failure gives 0 and cannot be
 * told apart from a real zero. toInt relies on strtol with errno and end-pointer checks, while
 * hexToUInt and toLower walk the bytes themselves and look at ASCII only.
 */
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <kesto/KStringUtil.h>

namespace kesto {

std::string KStringUtil::toString(int value)
{
    return std::to_string(value);
}

std::string KStringUtil::toString(unsigned int value)
{
    return std::to_string(value);
}

int KStringUtil::toInt(const std::string& text)
{
    if (text.empty())
        return 0;
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtol reports overflow only through errno, so errno is cleared first.
    errno = 0;
    const long value = std::strtol(begin, &end, 10);
    // The end pointer must reach the end of the text, so "12x" or a trailing space gives 0. The
    // range test matters where long is wider than int: "3000000000" fits a 64-bit long but not an
    // int.
    if (end != begin + text.size() || errno == ERANGE || value < INT_MIN || value > INT_MAX)
        return 0;
    return static_cast<int>(value);
}

unsigned int KStringUtil::hexToUInt(const std::string& text)
{
    // More digits than fit would overflow, so they are refused; with a 4-byte unsigned, "FFFFFFFF"
    // is the longest text accepted.
    if (text.empty() || text.size() > 2 * sizeof(unsigned int))
        return 0;
    unsigned int value = 0;
    for (const char c : text) {
        unsigned int digit = 0;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned int>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<unsigned int>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<unsigned int>(c - 'A' + 10);
        else
            return 0;
        value = value * 16 + digit;
    }
    return value;
}

std::string KStringUtil::toLower(const std::string& text)
{
    std::string lower = text;
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

} // namespace kesto
