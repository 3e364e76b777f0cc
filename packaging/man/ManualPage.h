#pragma once

#include <map>
#include <string>

// A manual page made from a template in roff: each line that is only "@NAME@" is replaced by
// the section of that name, so that what the programs know of their options is written once.
class ManualPage
{
public:
    // Text as roff shows it literally: backslashes, minus signs, and no line taken for a
    // request.
    static std::string escaped(const std::string& text);
    // One tagged paragraph: the term line (roff already) and the text (plain, line breaks
    // kept as breaks).
    static std::string entry(const std::string& term, const std::string& text);
    // Empty with a reason in error when a marker has no section or a section no marker.
    static std::string fill(const std::string& templateText,
                            const std::map<std::string, std::string>& sections, std::string& error);
};
