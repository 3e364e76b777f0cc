#pragma once

#include <string>
#include <utility>
#include <vector>

namespace trelvocli {

// A plain text table for terminals: a header line, then the rows, columns padded to their
// widest cell and parted by two spaces.
class TextTable
{
public:
    explicit TextTable(std::vector<std::string> header) : header_(std::move(header)) {}

    void addRow(std::vector<std::string> cells) { rows_.push_back(std::move(cells)); }
    // The table as lines, each ending in a line break.
    std::string render() const;

private:
    std::vector<std::string> header_;
    std::vector<std::vector<std::string>> rows_;
};

} // namespace trelvocli
