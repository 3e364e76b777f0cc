#include <algorithm>
#include <cstring>
#include <kesto/KProcessArguments.h>

namespace kesto {

namespace {

int argumentCount = 0;
char** arguments = nullptr;

} // namespace

void KProcessArguments::remember(int argc, char** argv)
{
    argumentCount = argc;
    arguments = argv;
}

// Linux shows the memory the arguments were handed over in, as it is now: writing over the
// characters in place (never moving or lengthening them) is all it takes.
void KProcessArguments::blank(const std::string& value, std::size_t offset, std::size_t length)
{
    if (offset >= value.size())
        return;
    length = std::min(length, value.size() - offset);
    for (int index = 1; index < argumentCount; ++index) {
        char* argument = arguments[index];
        const std::size_t size = std::strlen(argument);
        if (size < value.size() ||
            value.compare(0, value.size(), argument + size - value.size(), value.size()) != 0)
            continue;
        if (size > value.size() && argument[size - value.size() - 1] != '=')
            continue;
        std::memset(argument + size - value.size() + offset, '*', length);
    }
}

} // namespace kesto
