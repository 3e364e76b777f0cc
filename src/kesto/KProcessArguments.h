#pragma once

#include <cstddef>
#include <kesto/kesto_export.h>
#include <string>

namespace kesto {

// The program's own argument list as the system shows it to every user (ps, /proc/PID/cmdline):
// a secret given on the command line is overwritten there once the program holds its own copy.
class KESTO_EXPORT KProcessArguments
{
public:
    // Keeps main's arguments for blank(); call once, first thing in main.
    static void remember(int argc, char** argv);
    // Overwrites with '*' the length bytes from offset of value in every argument that is value
    // or ends with "=" followed by value (the "--name value" and "--name=value" forms). Copies
    // the program made of the arguments keep their text.
    static void blank(const std::string& value, std::size_t offset, std::size_t length);
};

} // namespace kesto
