// Database targets as messages show them: a server URI built from the input, with passwords in
// its user information and its query, is shown with every password replaced by "***" and
// nothing else changed; a file path is shown as it is, whatever it holds.
#include "FuzzCheck.h"

#include <Trelvo/readings/ReadingDatabase.h>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fuzzer/FuzzedDataProvider.h>
#include <string>
#include <utility>
#include <vector>

using trelvo::ReadingDatabase;

namespace {

const std::string lower = "abcdefghijklmnopqrstuvwxyz0123456789-._~%";
// Passwords alone hold capitals, so a capital in a shown name is a password let through.
const std::string secretCharacters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!$*+,;:-._~";
// Server schemes, and texts that only look like one.
const char* const schemes[] = {
    "postgresql://", "postgres://", "postgresql:", "/var/lib/", "pg://", "Postgresql://", ""};
// Query keys around the password, some of them ending in "password".
const char* const keys[] = {"user", "sslmode", "oldpassword", "passfile", "application_name"};

std::string textOf(FuzzedDataProvider& input, const std::string& characters, std::size_t most)
{
    std::string text = input.ConsumeRandomLengthString(most);
    for (char& c : text)
        c = characters[static_cast<unsigned char>(c) % characters.size()];
    return text;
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

    std::string text(const std::string& password) const
    {
        std::string uri = scheme;
        if (!user.empty() || userPassword)
            uri += user + (userPassword ? ":" + password : "") + "@";
        uri += host + (hasPath ? "/" + database : "");
        for (std::size_t i = 0; i <= query.size(); ++i) {
            const char* separator = uri.find('?') == std::string::npos ? "?" : "&";
            if (i == queryPassword)
                uri += separator + std::string("password=") + password;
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
    return target;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    if (input.ConsumeBool()) {
        const std::string text = input.ConsumeRemainingBytesAsString();
        const std::string shown = ReadingDatabase::displayName(text);
        if (!ReadingDatabase::isServerTarget(text))
            fuzzCheck(shown == text, "a file path is shown as it is");
        else
            fuzzCheck(ReadingDatabase::isServerTarget(shown), "a server stays a server");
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
    fuzzCheck(shown == target.text("***"), "a password becomes ***, nothing else changes");
    return 0;
}
