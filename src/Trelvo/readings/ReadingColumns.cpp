/*
 * Builds column-name lists from ReadingColumns' arrays. registers() runs forEachRegister over a
 * default reading only to collect names. written() puts time, station, port and unit first, then
 * the registers, then the link columns.
 */
#include <Trelvo/readings/ReadingColumns.h>
#include <iterator>

namespace trelvo {

std::vector<std::string> ReadingColumns::registers()
{
    std::vector<std::string> columns;
    forEachRegister(UnitReading{},
                    [&columns](const char* column, int) { columns.emplace_back(column); });
    return columns;
}

std::vector<std::string> ReadingColumns::written()
{
    std::vector<std::string> columns = {"time", "station", "port", "unit"};
    const std::vector<std::string> registerColumns = registers();
    columns.insert(columns.end(), registerColumns.begin(), registerColumns.end());
    columns.insert(columns.end(), std::begin(link), std::end(link));
    return columns;
}

} // namespace trelvo
