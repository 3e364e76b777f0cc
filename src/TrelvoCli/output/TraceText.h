#pragma once

#include <Trelvo/traffic/TracedFrame.h>
#include <string>
#include <vector>

namespace trelvocli {

// A traced frame in words: one line for the terminal, or the cells of a CSV row. Raw bytes that
// a terminal would not print are written out as "\xNN".
class TraceText
{
public:
    static const std::vector<std::string>& csvHeader();
    static std::vector<std::string> cells(const trelvo::TracedFrame& frame,
                                          const std::string& port);
    static std::string line(const trelvo::TracedFrame& frame, const std::string& port);
};

} // namespace trelvocli
