// Connection strings as libpq reads them: which texts name a server, how messages show them,
// where their passwords stand, and what connect() refuses before libpq sees it.
#include <cctype>
#include <cstring>
#include <kesto/KPsql.h>
#include <libpq-fe.h>
#include <set>

namespace kesto {

namespace {

const std::string mask = "***";
const char* const spaces = " \t\n\r\f\v";

using Options = std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)>;

// libpq's reading of a connection string; null when it cannot read it, with its reason in
// error when asked for.
Options parsed(const std::string& conninfo, std::string* error = nullptr)
{
    char* message = nullptr;
    Options options(PQconninfoParse(conninfo.c_str(), &message), &PQconninfoFree);
    if (error != nullptr)
        *error = message != nullptr ? message : "out of memory";
    PQfreemem(message);
    return options;
}

// libpq's own mark for a value it never shows: the password and its like.
bool isSecret(const PQconninfoOption& option)
{
    return option.dispchar != nullptr && std::strcmp(option.dispchar, "*") == 0;
}

const std::set<std::string>& keywords()
{
    static const std::set<std::string> known = [] {
        std::set<std::string> found;
        const Options all = parsed("");
        for (const PQconninfoOption* option = all.get(); option && option->keyword; ++option)
            found.insert(option->keyword);
        return found;
    }();
    return known;
}

// The length of the URI scheme the text begins with; 0 for none.
std::size_t schemeLength(const std::string& text)
{
    for (const std::string scheme : {"postgresql://", "postgres://"})
        if (text.rfind(scheme, 0) == 0)
            return scheme.size();
    return 0;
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

std::string percentEncoded(const std::string& value)
{
    static const char* const hex = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || std::strchr("-._~", c) != nullptr) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += hex[byte >> 4];
            encoded += hex[byte & 15];
        }
    }
    return encoded;
}

// Percent-decoding as libpq does it for URIs; only asked of strings libpq read.
std::string decoded(const std::string& text)
{
    std::string result;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '%' && at + 2 < text.size()) {
            result += static_cast<char>(std::stoi(text.substr(at + 1, 2), nullptr, 16));
            at += 2;
        } else {
            result += text[at];
        }
    }
    return result;
}

// A value in the string: its keyword and where its raw text (quotes and escapes included)
// stands.
struct Place
{
    std::string keyword;
    std::size_t start;
    std::size_t length;
};

// The keyword=value pairs of a string libpq read, found by libpq's rules: a keyword, '=' with
// white space around it, and a value in single quotes or up to the next white space, a
// backslash escaping the character after it.
std::vector<Place> keywordValues(const std::string& text)
{
    std::vector<Place> places;
    std::size_t at = text.find_first_not_of(spaces);
    while (at < text.size()) {
        const std::size_t keywordEnd = text.find_first_of(std::string(spaces) + "=", at);
        const std::string keyword = text.substr(at, keywordEnd - at);
        const std::size_t start = text.find_first_not_of(spaces, text.find('=', keywordEnd) + 1);
        std::size_t end = std::min(start, text.size());
        const bool quoted = end < text.size() && text[end] == '\'';
        for (end += quoted ? 1 : 0; end < text.size(); ++end) {
            if (text[end] == '\\') {
                ++end;
            } else if (quoted ? text[end] == '\''
                              : std::isspace(static_cast<unsigned char>(text[end]))) {
                end += quoted ? 1 : 0;
                break;
            }
        }
        end = std::min(end, text.size());
        places.push_back({keyword, std::min(start, end), end - std::min(start, end)});
        at = text.find_first_not_of(spaces, end);
    }
    return places;
}

// Where a URI holds what, by libpq's rules: user information up to the first '@' that comes
// before any '/'; the query from the first '?' after it.
struct UriParts
{
    std::size_t authority;
    std::size_t userEnd; // npos without user information
    std::size_t query;   // npos without a query
};

UriParts partsOf(const std::string& uri)
{
    UriParts parts{schemeLength(uri), std::string::npos, std::string::npos};
    const std::size_t designator = uri.find_first_of("@/", parts.authority);
    if (designator != std::string::npos && uri[designator] == '@')
        parts.userEnd = designator;
    parts.query =
        uri.find('?', parts.userEnd == std::string::npos ? parts.authority : parts.userEnd);
    return parts;
}

// The place of a character that makes libpq read a URI otherwise than it was meant: a '?' in
// the user information (libpq reads on past it to an '@' of the query), or an '@' after it
// and before the query, which only a '/' or '@' in the password, left unencoded, puts there.
std::optional<std::size_t> misreadPlace(const std::string& uri)
{
    const UriParts parts = partsOf(uri);
    if (parts.userEnd != std::string::npos) {
        const std::size_t question = uri.find('?', parts.authority);
        if (question < parts.userEnd)
            return question;
    }
    const std::size_t hostStart =
        parts.userEnd == std::string::npos ? parts.authority : parts.userEnd + 1;
    const std::size_t at = uri.find('@', hostStart);
    if (at < parts.query)
        return at;
    return std::nullopt;
}

// The query parameters of a URI libpq read, keyword decoded.
std::vector<Place> queryValues(const std::string& uri)
{
    std::vector<Place> places;
    for (std::size_t separator = partsOf(uri).query; separator < uri.size();) {
        const std::size_t start = separator + 1;
        const std::size_t end = std::min(uri.find('&', start), uri.size());
        const std::size_t equals = std::min(uri.find('=', start), end);
        places.push_back({decoded(uri.substr(start, equals - start)), std::min(equals + 1, end),
                          end - std::min(equals + 1, end)});
        separator = end;
    }
    return places;
}

// libpq's one-character words of its own syntax, which its messages quote.
bool isSyntaxWord(const std::string& piece)
{
    return piece == "=" || piece == ":" || piece == "/" || piece == "]";
}

// libpq's reason for not reading a string, with every text it quotes from the string left
// out and its place said instead (its last place: libpq reads from the left and stops at the
// first fault, so the text before it was read well). A quoted text ends at the closing mark
// that makes it the longest piece of the string, since the string may hold quote marks too; a
// quoted text not found as it stands (libpq decoded it) is left out up to the message's last
// quote mark.
std::string placesOnly(const std::string& message, const std::string& conninfo)
{
    std::string result;
    std::size_t at = 0;
    for (std::size_t open = message.find('"'); open != std::string::npos;
         open = message.find('"', at)) {
        result += message.substr(at, open - at);
        std::size_t close = message.find('"', open + 1);
        if (close == std::string::npos)
            break;
        if (isSyntaxWord(message.substr(open + 1, close - open - 1))) {
            result += message.substr(open, close - open + 1);
            at = close + 1;
            continue;
        }
        std::size_t found = std::string::npos;
        for (; close != std::string::npos; close = message.find('"', close + 1))
            if (conninfo.find(message.substr(open + 1, close - open - 1)) != std::string::npos)
                found = close;
        const std::string piece =
            found == std::string::npos ? "" : message.substr(open + 1, found - open - 1);
        at = (found == std::string::npos ? message.rfind('"') : found) + 1;
        if (piece == conninfo) {
            while (!result.empty() && (result.back() == ' ' || result.back() == ':'))
                result.pop_back();
            continue;
        }
        result += "\"...\"";
        if (!piece.empty() && message.compare(at, 12, " at position") != 0)
            result += " at position " + std::to_string(conninfo.rfind(piece) + 1);
    }
    if (at < message.size())
        result += message.substr(at);
    while (!result.empty() && std::isspace(static_cast<unsigned char>(result.back())))
        result.pop_back();
    return result;
}

} // namespace

std::optional<std::string> KPsql::readingFailure(const std::string& conninfo)
{
    std::string error;
    if (!parsed(conninfo, &error))
        return placesOnly(error, conninfo);
    if (schemeLength(conninfo) > 0)
        if (const auto place = misreadPlace(conninfo))
            return "'" + std::string(1, conninfo[*place]) + "' at position " +
                   std::to_string(*place + 1) +
                   " would be read as part of the host or database name: write '/', '@' and "
                   "'?' in a user name or password as %2F, %40 and %3F";
    return std::nullopt;
}

bool KPsql::namesServer(const std::string& text)
{
    if (schemeLength(text) > 0)
        return true;
    const std::size_t start = text.find_first_not_of(spaces);
    const std::size_t end = text.find_first_of(std::string(spaces) + "=", start);
    const std::size_t equals = text.find_first_not_of(spaces, end);
    return equals != std::string::npos && text[equals] == '=' &&
           keywords().count(text.substr(start, end - start)) > 0;
}

std::string KPsql::maskedConnectionString(const std::string& conninfo)
{
    if (readingFailure(conninfo))
        return conninfo.substr(0, schemeLength(conninfo)) + mask;
    std::string shown;
    const Options options = parsed(conninfo);
    for (const PQconninfoOption* option = options.get(); option->keyword; ++option)
        if (option->val != nullptr)
            shown += (shown.empty() ? "" : " ") + std::string(option->keyword) + "=" +
                     (isSecret(*option) ? mask : quotedValue(option->val));
    return shown;
}

std::vector<std::pair<std::size_t, std::size_t>> KPsql::passwordPlaces(const std::string& conninfo)
{
    std::vector<std::pair<std::size_t, std::size_t>> places;
    if (readingFailure(conninfo))
        return places;
    const bool uri = schemeLength(conninfo) > 0;
    if (uri) {
        const UriParts parts = partsOf(conninfo);
        const std::size_t colon = conninfo.find(':', parts.authority);
        if (colon < parts.userEnd && colon + 1 < parts.userEnd)
            places.emplace_back(colon + 1, parts.userEnd - colon - 1);
    }
    for (const Place& place : uri ? queryValues(conninfo) : keywordValues(conninfo))
        if (place.keyword == "password" && place.length > 0)
            places.emplace_back(place.start, place.length);
    return places;
}

std::string KPsql::withDefaults(const std::string& conninfo,
                                const std::vector<std::pair<std::string, std::string>>& defaults)
{
    if (readingFailure(conninfo))
        return conninfo;
    const Options options = parsed(conninfo);
    std::set<std::string> given;
    for (const PQconninfoOption* option = options.get(); option->keyword; ++option)
        if (option->val != nullptr)
            given.insert(option->keyword);
    const bool uri = schemeLength(conninfo) > 0;
    std::string result = conninfo;
    for (const auto& [keyword, value] : defaults) {
        if (given.count(keyword) > 0)
            continue;
        if (!uri) {
            result += (result.empty() ? "" : " ") + keyword + "=" + quotedValue(value);
            continue;
        }
        const char* separator = partsOf(result).query == std::string::npos     ? "?"
                                : result.back() == '?' || result.back() == '&' ? ""
                                                                               : "&";
        result += separator + keyword + "=" + percentEncoded(value);
    }
    return result;
}

} // namespace kesto
