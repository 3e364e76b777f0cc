/*
 * Builds the readings the spool keeps, either from a receiver's registers or from a link state
 * alone, and compares two by their kept fields.
 */
#include <Trelvo/readings/UnitReading.h>
#include <tuple>

namespace trelvo {

UnitReading UnitReading::fromReceiver(ReadingTime time, const std::string& station,
                                      const std::string& port, const Receiver& receiver,
                                      const UnitLink& link)
{
    UnitReading reading;
    reading.time = time;
    reading.station = station;
    reading.port = port;
    reading.unit = receiver.address;
    reading.configuration = {receiver.scale, receiver.offset, receiver.pulseWidth,
                             receiver.deadTime};
    reading.sensors = {receiver.sensor0, receiver.sensor1, receiver.sensor2, receiver.sensor3};
    reading.averages = {receiver.sensor0avg, receiver.sensor1avg, receiver.sensor2avg,
                        receiver.sensor3avg};
    reading.link = link;
    // The link is kept without its lastSeen, which equality does not compare either.
    reading.link.lastSeen.reset();
    return reading;
}

UnitReading UnitReading::linkChange(ReadingTime time, const std::string& station,
                                    const std::string& port, unsigned int unit,
                                    const UnitLink& link)
{
    UnitReading reading;
    reading.time = time;
    reading.station = station;
    reading.port = port;
    reading.unit = unit;
    reading.link = link;
    reading.link.lastSeen.reset();
    // The arrays stay zero; hasRegisters false is what marks them unknown.
    reading.hasRegisters = false;
    return reading;
}

bool UnitReading::operator==(const UnitReading& other) const
{
    // Of the link, only online, answers, retries and timeOuts take part, so readings differing
    // elsewhere in the link compare equal.
    const auto fields = [](const UnitReading& r) {
        return std::tie(r.time, r.station, r.port, r.unit, r.configuration, r.sensors, r.averages,
                        r.link.online, r.link.answers, r.link.retries, r.link.timeOuts,
                        r.hasRegisters);
    };
    // Tuples of references compare element by element, without copying the strings.
    return fields(*this) == fields(other);
}

} // namespace trelvo
