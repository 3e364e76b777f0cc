#include <filesystem>
#include <fstream>
#include <kesto/KLineUrl.h>
#include <kesto/KPortName.h>
#include <kesto/KStringUtil.h>

namespace kesto {

namespace {

// Enough digits for any port, few enough that the number always fits an int.
constexpr std::size_t maximumDigits = 9;
// An alias file is one line; a longer one is no alias written by hand.
constexpr std::uintmax_t maximumAliasLength = 1024;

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

std::string KPortName::aliasUrl(const std::string& aliasPath)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(aliasPath, error)))
        return std::string();
    if (std::filesystem::file_size(aliasPath, error) > maximumAliasLength || error)
        return std::string();
    std::ifstream file(aliasPath);
    std::string line;
    std::getline(file, line);
    const auto first = line.find_first_not_of(" \t\r");
    const auto last = line.find_last_not_of(" \t\r");
    const std::string url =
        first == std::string::npos ? std::string() : line.substr(first, last - first + 1);
    return KLineUrl::looksLikeUrl(url) ? url : std::string();
}

} // namespace kesto
