/*
 * Builds Prometheus exposition text in the one string text_. family() writes the HELP and TYPE
 * lines of a metric. sample() writes a line of name, optional braced labels and a number.
 * histogram() writes cumulative bucket lines followed by _sum and _count. Label pairs arrive
 * already formatted by label(), so beginSample() only joins them with commas; take() hands the
 * finished text over by moving it out.
 */
#include <Trelvo/feeds/MetricsText.h>
#include <charconv>
#include <cmath>

namespace trelvo {

namespace {

// HELP text escapes backslash and newline; label values also the double quote.
void appendEscaped(std::string& out, std::string_view text, bool quote)
{
    // With quote false, as for HELP text, a double quote passes through unescaped.
    for (const char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '"' && quote)
            out += "\\\"";
        else
            out += c;
    }
}

} // namespace

std::string MetricsText::label(std::string_view name, std::string_view value)
{
    std::string text(name);
    text += "=\"";
    appendEscaped(text, value, true);
    text += '"';
    return text;
}

void MetricsText::family(std::string_view name, std::string_view type, std::string_view help)
{
    text_ += "# HELP ";
    text_ += name;
    text_ += ' ';
    appendEscaped(text_, help, false);
    text_ += "\n# TYPE ";
    text_ += name;
    text_ += ' ';
    text_ += type;
    text_ += '\n';
}

void MetricsText::sample(std::string_view name, std::initializer_list<std::string_view> labels,
                         double value)
{
    beginSample(name, labels);
    appendNumber(value);
    text_ += '\n';
}

void MetricsText::sample(std::string_view name, std::initializer_list<std::string_view> labels,
                         unsigned long long value)
{
    beginSample(name, labels);
    appendNumber(value);
    text_ += '\n';
}

void MetricsText::histogram(std::string_view name, std::initializer_list<std::string_view> labels,
                            const double* bounds, std::size_t boundCount,
                            const unsigned long long* perBucket, double sum)
{
    const std::string bucketName = std::string(name) + "_bucket";
    unsigned long long count = 0;
    // The loop runs boundCount + 1 times, the last pass giving the +Inf bucket. Because count
    // keeps adding, each line is cumulative: bounds {0.05, 0.1} with perBucket {2, 3, 1} give
    // le="0.05" 2, le="0.1" 5 and le="+Inf" 6.
    for (std::size_t index = 0; index <= boundCount; ++index) {
        count += perBucket[index];
        std::string bound = "le=\"";
        if (index < boundCount) {
            char digits[32];
            // to_chars writes the shortest form that reads back as the same double, so 1 becomes
            // "1" and 0.25 becomes "0.25".
            const auto end = std::to_chars(digits, digits + sizeof digits, bounds[index]).ptr;
            bound.append(digits, end);
        } else {
            bound += "+Inf";
        }
        bound += '"';
        // The le pair goes in as the extra label, so it comes after the caller's labels.
        beginSample(bucketName, labels, bound);
        appendNumber(count);
        text_ += '\n';
    }
    sample(std::string(name) + "_sum", labels, sum);
    // After the loop, count is the total of every bucket, so _count always equals the +Inf bucket.
    sample(std::string(name) + "_count", labels, count);
}

void MetricsText::beginSample(std::string_view name, std::initializer_list<std::string_view> labels,
                              std::string_view extra)
{
    text_ += name;
    bool first = true;
    for (const std::string_view part : labels) {
        text_ += first ? '{' : ',';
        text_ += part;
        first = false;
    }
    if (!extra.empty()) {
        text_ += first ? '{' : ',';
        text_ += extra;
        first = false;
    }
    // The brace closes only if one was opened: with no labels and no extra, the line is just "name
    // value".
    if (!first)
        text_ += '}';
    text_ += ' ';
}

void MetricsText::appendNumber(double value)
{
    // to_chars would write "nan" or "inf", but the format spells these NaN, +Inf and -Inf.
    if (std::isnan(value)) {
        text_ += "NaN";
    } else if (std::isinf(value)) {
        text_ += value > 0 ? "+Inf" : "-Inf";
    } else {
        char digits[32];
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        text_.append(digits, end);
    }
}

void MetricsText::appendNumber(unsigned long long value)
{
    // The largest unsigned long long has 20 digits, so 24 bytes always hold it.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    text_.append(digits, end);
}

} // namespace trelvo
