// Database targets as messages show them: a server target that libpq reads is shown as libpq's
// reading of it, which libpq reads back to the same options but for the password, "***"; one
// it cannot read (or would misread) shows only its scheme and "***"; a file path is shown as it
// is, whatever it holds.
#include "FuzzCheck.h"

#include <Trelvo/readings/ReadingDatabase.h>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fuzzer/FuzzedDataProvider.h>
#include <libpq-fe.h>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using trelvo::ReadingDatabase;

namespace {

const std::string lower = "abcdefghijklmnopqrstuvwxyz0123456789-._~";
// Passwords alone hold capitals, so a capital in a shown name is a password let through; '%'
// makes some of them percent-encoded, a capital among them ("%41"), or broken ("%zz").
const std::string secretCharacters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!$*+,;:-._~%";
// Server schemes, and texts that only look like one.
const char* const schemes[] = {
    "postgresql://", "postgres://", "postgresql:", "/var/lib/", "pg://", "Postgresql://", ""};
// Query keys around the password: ones libpq shows, and one it does not know.
const char* const keys[] = {"user", "sslmode", "oldpassword", "passfile", "application_name"};
// The password's own key, also percent-encoded, which libpq decodes.
const char* const passwordKeys[] = {"password", "pass%77ord", "%70assword"};

std::string textOf(FuzzedDataProvider& input, const std::string& characters, std::size_t most)
{
    std::string text = input.ConsumeRandomLengthString(most);
    for (char& c : text)
        c = characters[static_cast<unsigned char>(c) % characters.size()];
    return text;
}

// libpq's reading of a connection string, keyword to value; empty when it cannot read it.
std::optional<std::map<std::string, std::string>> readByLibpq(const std::string& conninfo)
{
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
    PQfreemem(error);
    if (options == nullptr)
        return std::nullopt;
    std::map<std::string, std::string> values;
    for (const PQconninfoOption* option = options; option->keyword; ++option)
        if (option->val != nullptr)
            values[option->keyword] = std::strcmp(option->dispchar, "*") == 0 ? "***" : option->val;
    PQconninfoFree(options);
    return values;
}

// A shown server target: libpq reads it as it reads the target, the password as "***".
void checkReadByLibpq(const std::string& shown, const std::map<std::string, std::string>& read)
{
    const auto shownRead = readByLibpq(shown);
    fuzzCheck(shownRead.has_value(), "libpq reads its own reading back");
    fuzzCheck(*shownRead == read, "the shown text holds libpq's reading, the password as ***");
}

std::string schemeOf(const std::string& text)
{
    for (const std::string scheme : {"postgresql://", "postgres://"})
        if (text.rfind(scheme, 0) == 0)
            return scheme;
    return "";
}

// A target with a password in the user information, the query, both or neither.
struct Target
{
    std::string scheme;
    std::string user;
    bool userPassword = false;
    std::string host;
    bool hasPath = false;
    std::string database;
    std::vector<std::pair<std::string, std::string>> query;
    std::size_t queryPassword = 0; // its place among the parameters; past them: none
    std::string passwordKey;

    std::string text(const std::string& password) const
    {
        std::string uri = scheme;
        if (!user.empty() || userPassword)
            uri += user + (userPassword && !password.empty() ? ":" + password : "") + "@";
        uri += host + (hasPath ? "/" + database : "");
        for (std::size_t i = 0; i <= query.size(); ++i) {
            const char* separator = uri.find('?') == std::string::npos ? "?" : "&";
            if (i == queryPassword)
                uri += separator + passwordKey + "=" + password;
            else if (i < query.size())
                uri += separator + query[i].first + "=" + query[i].second;
        }
        return uri;
    }
};

Target targetFrom(FuzzedDataProvider& input)
{
    Target target;
    target.scheme = input.PickValueInArray(schemes);
    target.user = textOf(input, lower, 12);
    target.userPassword = input.ConsumeBool();
    target.host = textOf(input, lower + ",", 16);
    if (input.ConsumeBool())
        target.host += ":" + std::to_string(input.ConsumeIntegral<std::uint16_t>());
    target.hasPath = input.ConsumeBool();
    target.database = textOf(input, lower, 12);
    // An '@' in the query only behind a path: without one, libpq itself takes the text up to
    // that '@' for user information.
    const std::string values = lower + ":/" + (target.hasPath ? "@" : "");
    const std::size_t count = input.ConsumeIntegralInRange<std::size_t>(0, 3);
    for (std::size_t i = 0; i < count; ++i)
        target.query.emplace_back(input.PickValueInArray(keys), textOf(input, values, 12));
    target.queryPassword = input.ConsumeIntegralInRange<std::size_t>(0, count + 1);
    target.passwordKey = input.PickValueInArray(passwordKeys);
    return target;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    if (input.ConsumeBool()) {
        const std::string text = input.ConsumeRemainingBytesAsString();
        const std::string shown = ReadingDatabase::displayName(text);
        const auto read = readByLibpq(text);
        if (!ReadingDatabase::isServerTarget(text)) {
            fuzzCheck(shown == text, "a file path is shown as it is");
        } else if (shown != schemeOf(text) + "***") {
            fuzzCheck(read.has_value(), "only a target libpq reads shows more than its scheme");
            checkReadByLibpq(shown, *read);
        }
        return 0;
    }

    const Target target = targetFrom(input);
    const std::string password = textOf(input, secretCharacters, 16);
    const std::string uri = target.text(password);
    const std::string shown = ReadingDatabase::displayName(uri);
    const bool server =
        target.scheme.rfind("postgres", 0) == 0 && target.scheme.find("://") != std::string::npos;
    fuzzCheck(ReadingDatabase::isServerTarget(uri) == server,
              "postgresql:// and postgres:// name a server, nothing else does");
    if (!server) {
        fuzzCheck(shown == uri, "a file path is shown as it is");
        return 0;
    }
    fuzzCheck(std::none_of(shown.begin(), shown.end(), [](char c) { return c >= 'A' && c <= 'Z'; }),
              "no part of a password is shown");
    if (const auto read = readByLibpq(uri))
        checkReadByLibpq(shown, *read);
    else
        fuzzCheck(shown == target.scheme + "***", "a target libpq cannot read shows its scheme");
    return 0;
}
