#pragma once

#include <cstddef>
#include <deque>
#include <string>

namespace trelvocli {

// A sensor's recent readings as a small trend of block characters (UTF-8), one per reading,
// scaled to the series' own range, so drift and noise show at a glance.
class Sparkline
{
public:
    // Keeps the last length readings.
    explicit Sparkline(std::size_t length) : length_(length) {}

    void add(int value);
    std::string text() const { return render(values_); }

    // Lowest reading "▁", highest "█", the others in between; a flat series is one flat line.
    static std::string render(const std::deque<int>& values);

private:
    std::size_t length_;
    std::deque<int> values_;
};

} // namespace trelvocli
