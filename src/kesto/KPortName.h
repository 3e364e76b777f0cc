#pragma once

#include <kesto/kesto_export.h>
#include <string>

namespace kesto {

// The COMn port names of the receivers' documentation, and the alias files that stand for them
// in the data folder: "COMn" (any case, n >= 1) is looked up as "comn", a link to the device or
// a small text file holding the URL of a network line ("tcp://HOST:PORT").
class KESTO_EXPORT KPortName
{
public:
    // The n of "COMn", or 0 when the name is not of that form.
    static int comNumber(const std::string& name);
    // The port name "COM" followed by number in decimal, as operators and the window say it.
    static std::string comName(unsigned int number);
    // The alias file that COMn is looked up as: "com" and n in decimal.
    static std::string aliasName(int number);
    // The n of an alias file name, or 0 when the look-up of no COMn would ask for this name.
    static int aliasNumber(const std::string& fileName);
    // The URL an alias file holds (its first line, blanks around it dropped); empty for a link
    // or a file holding no URL.
    static std::string aliasUrl(const std::string& aliasPath);
};

} // namespace kesto
