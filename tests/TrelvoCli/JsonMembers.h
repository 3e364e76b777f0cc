#pragma once

// JSON as the tests read it: through Python's json module, so that what the program writes is
// judged by a parser of its own.
#include "ChildRun.h"

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Each object's top-level members: strings as their text, anything else as JSON.
using JsonMembers = std::map<std::string, std::string>;

// Empty when python3 is missing or any text is not a JSON object.
inline std::optional<std::vector<JsonMembers>> jsonObjects(const std::vector<std::string>& texts)
{
    const std::string python = TRELVO_PYTHON3;
    if (python.empty() || texts.empty())
        return std::nullopt;
    // Members end with \x1e, objects with \x1d; a name and its value are split by \x1f.
    std::vector<std::string> arguments = {
        "-c",
        "import json, sys\n"
        "out = ''\n"
        "for text in sys.argv[1:]:\n"
        "    o = json.loads(text)\n"
        "    assert isinstance(o, dict)\n"
        "    for k, v in o.items():\n"
        "        out += k + '\\x1f' + (v if isinstance(v, str) else json.dumps(v)) + '\\x1e'\n"
        "    out += '\\x1d'\n"
        "sys.stdout.buffer.write(out.encode('utf-8'))\n"};
    arguments.insert(arguments.end(), texts.begin(), texts.end());
    const ChildRun run = ChildRun::run(python, arguments, {}, 30);
    if (run.exitCode != 0)
        return std::nullopt;
    std::vector<JsonMembers> objects(1);
    std::string name, text;
    for (const char c : run.out) {
        if (c == '\x1f') {
            name = std::exchange(text, {});
        } else if (c == '\x1e') {
            objects.back()[name] = std::exchange(text, {});
        } else if (c == '\x1d') {
            objects.emplace_back();
        } else {
            text += c;
        }
    }
    objects.pop_back();
    return objects;
}

inline std::optional<JsonMembers> jsonObject(const std::string& text)
{
    const auto objects = jsonObjects({text});
    return objects ? std::optional<JsonMembers>(objects->front()) : std::nullopt;
}
