#include <algorithm>
#include <cstring>
#include <kesto/KPsql.h>
#include <libpq-fe.h>
#include <memory>
#include <set>
#include <utility>

namespace kesto {

namespace {

const std::string mask = "***";

using Options = std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)>;

// libpq's reading of a connection string; null when it cannot read it.
Options parsed(const std::string& conninfo)
{
    char* error = nullptr;
    Options options(PQconninfoParse(conninfo.c_str(), &error), &PQconninfoFree);
    PQfreemem(error);
    return options;
}

// libpq's own mark for a value it never shows: the password and its like.
bool isSecret(const PQconninfoOption& option)
{
    return option.dispchar != nullptr && std::strcmp(option.dispchar, "*") == 0;
}

// The keywords libpq knows whose values may be shown.
const std::set<std::string>& shownKeywords()
{
    static const std::set<std::string> keywords = [] {
        std::set<std::string> found;
        const Options all = parsed("");
        for (const PQconninfoOption* option = all.get(); option && option->keyword; ++option)
            if (!isSecret(*option))
                found.insert(option->keyword);
        return found;
    }();
    return keywords;
}

bool isUri(const std::string& conninfo)
{
    return conninfo.rfind("postgresql://", 0) == 0 || conninfo.rfind("postgres://", 0) == 0;
}

// The value quoted as libpq's keyword=value form needs it.
std::string quotedValue(const std::string& value)
{
    if (!value.empty() && value.find_first_of(" \t\n\r\f\v'\\") == std::string::npos)
        return value;
    std::string quoted = "'";
    for (const char c : value) {
        if (c == '\'' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + "'";
}

// Percent-decoding as libpq does it for URIs; empty for a broken sequence, which names no
// keyword.
std::string decoded(const std::string& text)
{
    std::string result;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '%') {
            result += text[at];
            continue;
        }
        const std::string hex = text.substr(at + 1, 2);
        if (hex.size() != 2 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            return std::string();
        result += static_cast<char>(std::stoi(hex, nullptr, 16));
        at += 2;
    }
    return result;
}

// Where a URI may hold a secret, by libpq's rules of where a URI holds what, which tell it
// also in one libpq cannot read: the password of the user information (up to the first '@'
// before any '/'), and the value of every query parameter whose keyword libpq does not show,
// a misspelt "password" among them, or the whole parameter when it has no value. As (start,
// length), in order.
std::vector<std::pair<std::size_t, std::size_t>> secretSpans(const std::string& uri)
{
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    const std::size_t authority = uri.find("://") + 3;
    std::size_t rest = authority;
    const std::size_t userEnd = uri.find_first_of("@/", authority);
    if (userEnd != std::string::npos && uri[userEnd] == '@') {
        const std::size_t colon = uri.find(':', authority);
        if (colon < userEnd && colon + 1 < userEnd)
            spans.emplace_back(colon + 1, userEnd - colon - 1);
        rest = userEnd + 1;
    }
    for (std::size_t separator = uri.find('?', rest); separator < uri.size();) {
        const std::size_t start = separator + 1;
        const std::size_t end = std::min(uri.find('&', start), uri.size());
        const std::size_t equals = uri.find('=', start);
        if (equals >= end) {
            if (end > start)
                spans.emplace_back(start, end - start);
        } else if (equals + 1 < end &&
                   shownKeywords().count(decoded(uri.substr(start, equals - start))) == 0) {
            spans.emplace_back(equals + 1, end - equals - 1);
        }
        separator = end;
    }
    return spans;
}

void replaceAll(std::string& text, const std::string& found, const std::string& replacement)
{
    if (found.empty())
        return;
    for (std::size_t at = text.find(found); at != std::string::npos;
         at = text.find(found, at + replacement.size()))
        text.replace(at, found.size(), replacement);
}

} // namespace

std::string KPsql::maskedConnectionString(const std::string& conninfo)
{
    if (const Options options = parsed(conninfo)) {
        std::string shown;
        for (const PQconninfoOption* option = options.get(); option->keyword; ++option)
            if (option->val != nullptr)
                shown += (shown.empty() ? "" : " ") + std::string(option->keyword) + "=" +
                         (isSecret(*option) ? mask : quotedValue(option->val));
        return shown;
    }
    if (!isUri(conninfo))
        return mask;
    std::string shown = conninfo;
    const auto spans = secretSpans(conninfo);
    for (auto span = spans.rbegin(); span != spans.rend(); ++span)
        shown.replace(span->first, span->second, mask);
    return shown;
}

std::string KPsql::maskedMessage(std::string message, const std::string& conninfo)
{
    // libpq quotes a URI it cannot read whole, and a part of it on its own (a password with a
    // broken percent sequence): those parts are masked wherever they stand, longest first so
    // that no piece of a longer one stays.
    replaceAll(message, conninfo, maskedConnectionString(conninfo));
    if (!isUri(conninfo))
        return message;
    std::vector<std::string> secrets;
    for (const auto& [start, length] : secretSpans(conninfo))
        secrets.push_back(conninfo.substr(start, length));
    std::sort(secrets.begin(), secrets.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    for (const std::string& secret : secrets)
        replaceAll(message, secret, mask);
    return message;
}

} // namespace kesto
