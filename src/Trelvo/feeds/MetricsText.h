#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace trelvo {

// The Prometheus text exposition format (version 0.0.4), written into one growing string:
// families with their HELP and TYPE lines, samples, histograms.
class MetricsText
{
public:
    static constexpr const char* contentType = "text/plain; version=0.0.4; charset=utf-8";

    // name="value" with the value escaped (backslash, double quote, newline).
    static std::string label(std::string_view name, std::string_view value);

    void family(std::string_view name, std::string_view type, std::string_view help);
    // labels: label() texts, joined with commas; none gives a sample without braces.
    void sample(std::string_view name, std::initializer_list<std::string_view> labels,
                double value);
    void sample(std::string_view name, std::initializer_list<std::string_view> labels,
                unsigned long long value);
    // perBucket holds boundCount + 1 counts, each of its own bucket only (the last above every
    // bound); the text counts them up as the format wants.
    void histogram(std::string_view name, std::initializer_list<std::string_view> labels,
                   const double* bounds, std::size_t boundCount,
                   const unsigned long long* perBucket, double sum);

    const std::string& text() const { return text_; }
    std::string take() { return std::move(text_); }
    void reserve(std::size_t bytes) { text_.reserve(bytes); }

private:
    void beginSample(std::string_view name, std::initializer_list<std::string_view> labels,
                     std::string_view extra = {});
    void appendNumber(double value);
    void appendNumber(unsigned long long value);

    std::string text_;
};

} // namespace trelvo
