#pragma once

#include <Trelvo/readings/UnitReading.h>
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace trelvocli {

// A kept reading as a row of history's output: its sixteen fields as text, in the order of
// header(). The fields are views of the reading and of room held here, valid until the next
// fill() or a change of the reading, so that row after row is written without allocating.
class HistoryRow
{
public:
    static constexpr std::size_t columns = 16;
    using Fields = std::array<std::string_view, columns>;

    static const std::vector<std::string>& header();
    const Fields& fill(const trelvo::UnitReading& reading);

private:
    std::string time_;
    // The unit and the twelve registers, written out: an int or unsigned int takes eleven
    // characters at most.
    std::array<std::array<char, 12>, columns - 3> numbers_{};
    Fields fields_{};
};

} // namespace trelvocli
