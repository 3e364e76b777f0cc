/*
 * Keeps a sliding window of the latest readings and draws a series as one block character per
 * value, scaled between that series' own lowest and highest value.
 */
#include <TrelvoCli/terminal/Sparkline.h>
#include <algorithm>

namespace trelvocli {

namespace {

const char* const blocks[] = {"▁", "▂", "▃", "▄", "▅", "▆", "▇", "█"};
constexpr long long topLevel = 7;

} // namespace

void Sparkline::add(int value)
{
    if (length_ == 0)
        return;
    // A full window drops its oldest reading first, so at most length_ values are held.
    if (values_.size() == length_)
        values_.pop_front();
    values_.push_back(value);
}

std::string Sparkline::render(const std::deque<int>& values)
{
    if (values.empty())
        return {};
    const auto [lowest, highest] = std::minmax_element(values.begin(), values.end());
    const long long range = static_cast<long long>(*highest) - *lowest;
    std::string text;
    // Example: for 10, 15, 20 the range is 10; 15 gives (5*14+10)/20 = 4 and 20 gives 150/20 = 7,
    // so the levels are 0, 4 and 7.
    for (const int value : values) {
        // Rounded to the nearest level; in 64 bits, since a range may span all of int.
        const long long level =
            range == 0
                ? 0
                : ((static_cast<long long>(value) - *lowest) * topLevel * 2 + range) / (range * 2);
        text += blocks[level];
    }
    return text;
}

} // namespace trelvocli
