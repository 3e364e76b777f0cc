#pragma once

// Files and CSV output of the commands, as the tests read them.
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

using CsvRow = std::vector<std::string>;

// How often part stands in text, overlapping or not.
inline std::size_t occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

inline std::string fileText(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// CSV rows without quoting: the values these tests meet hold no commas.
inline std::vector<CsvRow> csvRows(const std::string& text)
{
    std::vector<CsvRow> result;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        CsvRow row;
        std::istringstream fields(line);
        for (std::string field; std::getline(fields, field, ',');)
            row.push_back(field);
        if (!line.empty() && line.back() == ',')
            row.emplace_back();
        result.push_back(row);
    }
    return result;
}
