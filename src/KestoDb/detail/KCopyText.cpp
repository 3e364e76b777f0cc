/*
 * Splits a row of COPY text into field views that are still escaped, and turns one such field into
 * its value. split only looks for tabs and returns views into the row, so the row must outlive
 * them. value checks for the NULL marker, then undoes backslash escapes.
 */
#include <KestoDb/detail/KCopyText.h>
#include <cstring>

namespace kesto {

namespace {

// Compared with the raw field before unescaping.
const std::string_view null = "\\N";

char unescaped(char c)
{
    switch (c) {
    case 'b':
        return '\b';
    case 'f':
        return '\f';
    case 'n':
        return '\n';
    case 'r':
        return '\r';
    case 't':
        return '\t';
    case 'v':
        return '\v';
    default:
        return c; // the backslash itself, and any other character it stands before
    }
}

} // namespace

// Each field runs to the next tab, and the last one to the row's end. For "a\tb" read into three
// fields, the third becomes NULL, and extra fields in the row are dropped. A trailing tab, as in
// "a\t", gives an empty second field rather than NULL.
void KCopyText::split(std::string_view row, std::vector<std::string_view>& fields)
{
    std::size_t start = 0;
    for (auto& field : fields) {
        if (start > row.size()) {
            field = null;
            continue;
        }
        const void* tab = std::memchr(row.data() + start, '\t', row.size() - start);
        const std::size_t end =
            tab == nullptr ? row.size()
                           : static_cast<std::size_t>(static_cast<const char*>(tab) - row.data());
        field = row.substr(start, end - start);
        start = end + 1;
    }
}

std::string KCopyText::value(std::string_view field)
{
    // NULL and an empty value both come back as an empty string.
    if (field == null) {
        return std::string();
    }
    const void* backslash = std::memchr(field.data(), '\\', field.size());
    if (backslash == nullptr) {
        return std::string(field);
    }
    // The text before the first backslash is copied in one step, so the loop starts at that
    // backslash.
    std::string text(field.data(), static_cast<const char*>(backslash) - field.data());
    for (std::size_t at = text.size(); at < field.size(); ++at) {
        // A backslash followed by a character becomes that character unescaped; a lone backslash
        // at the end is kept as it is.
        if (field[at] == '\\' && at + 1 < field.size()) {
            text += unescaped(field[++at]);
        } else {
            text += field[at];
        }
    }
    return text;
}

} // namespace kesto
