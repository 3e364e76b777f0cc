/*
 * Both functions read the field through ticks(), so a stored negative number such as -1 prints as
 * 65535.
 */
#include <Trelvo/receiver/Receiver.h>
#include <TrelvoCli/RegisterText.h>

namespace trelvocli {

std::string RegisterText::value(int field)
{
    return std::to_string(ticks(field));
}

std::string RegisterText::microseconds(int field)
{
    return std::to_string(static_cast<long long>(ticksToMicroseconds(ticks(field))));
}

} // namespace trelvocli
