#include <kesto/KPortName.h>
#include <kesto/KStringUtil.h>

namespace kesto {

namespace {

// Enough digits for any port, few enough that the number always fits an int.
constexpr std::size_t maximumDigits = 9;

} // namespace

int KPortName::comNumber(const std::string& name)
{
    if (name.size() < 4 || KStringUtil::toLower(name.substr(0, 3)) != "com")
        return 0;
    const std::string digits = name.substr(3);
    if (digits.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    // Leading zeros name the same port ("COM03" is COM3); the rest must fit.
    const std::size_t significant = digits.find_first_not_of('0');
    if (significant != std::string::npos && digits.size() - significant > maximumDigits)
        return 0;
    const int number = KStringUtil::toInt(digits);
    return number > 0 ? number : 0;
}

std::string KPortName::comName(unsigned int number)
{
    return "COM" + KStringUtil::toString(number);
}

std::string KPortName::aliasName(int number)
{
    return "com" + KStringUtil::toString(number);
}

int KPortName::aliasNumber(const std::string& fileName)
{
    const int number = comNumber(fileName);
    return number > 0 && aliasName(number) == fileName ? number : 0;
}

} // namespace kesto
