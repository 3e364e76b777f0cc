#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kesto {

// Rows a full batch holds: few enough that the first builder starts early, enough that handing
// batches over costs nothing next to building them.
constexpr std::size_t batchRows = 1024;

// Rows on their way from the thread that reads them to a thread that builds records: pieces of
// text (whole rows or single fields, as the reader chose) in one buffer, each ending at ends.
struct KRowBatch
{
    std::string bytes;
    std::vector<std::size_t> ends;

    void add(std::string_view piece)
    {
        bytes.append(piece);
        ends.push_back(bytes.size());
    }
    std::string_view piece(std::size_t index) const
    {
        const std::size_t start = index == 0 ? 0 : ends[index - 1];
        return std::string_view(bytes).substr(start, ends[index] - start);
    }
    std::size_t size() const { return ends.size(); }
    // Empties the batch and keeps its storage for the next one.
    void clear()
    {
        bytes.clear();
        ends.clear();
    }
};

} // namespace kesto
