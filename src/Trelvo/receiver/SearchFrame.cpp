/*
 * Builds the search request as a sensor-1 read of address 1. The unit count is read back as the
 * two hex digits just after the start of the first answer findAnswer locates in a delivery, or 0
 * when there is none.
 */
#include <Trelvo/receiver/Receiver.h>
#include <Trelvo/receiver/SearchFrame.h>

namespace {

constexpr unsigned char searchAddress = 1;
constexpr unsigned char searchRegister = 1;

} // namespace

std::vector<unsigned char> SearchFrame::frame()
{
    Receiver unit;
    unit.address = searchAddress;
    std::vector<unsigned char> bytes;
    unit.makeReadSensorFrame(bytes, searchRegister);
    return bytes;
}

unsigned int SearchFrame::unitCountIn(const std::vector<unsigned char>& delivery)
{
    const auto at = findAnswer(delivery, frame());
    return at ? hexField(delivery, static_cast<unsigned int>(*at) + 1, 2) : 0;
}
