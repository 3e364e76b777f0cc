/*
 * Turns plain text into roff and builds a manual page from a template. escaped makes text print
 * literally, entry turns a term and its text into a tagged paragraph, and fill puts prepared
 * sections in place of the template's marker lines. fill fails unless every marker has a section
 * and every section has a marker.
 */
#include "ManualPage.h"

#include <set>
#include <sstream>

std::string ManualPage::escaped(const std::string& text)
{
    std::string out;
    bool lineStart = true;
    for (const char c : text) {
        // A '.' or '\'' at the start of a line would be read as a request, so the zero-width "\&"
        // goes in front of it; the character itself is still written by the branch below.
        if (lineStart && (c == '.' || c == '\''))
            out += "\\&";
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
        // True at the start of the text and just after each newline, so "a\n.b" becomes "a\n\&.b".
        lineStart = c == '\n';
    }
    return out;
}

std::string ManualPage::entry(const std::string& term, const std::string& text)
{
    std::string body = escaped(text);
    // The search resumes at at+5 because the five characters of "\n.br\n" now sit at at..at+4, and
    // the inserted newlines must not be found again; "a\nb" becomes "a\n.br\nb".
    for (std::size_t at = body.find('\n'); at != std::string::npos; at = body.find('\n', at + 5))
        body.replace(at, 1, "\n.br\n");
    return ".TP\n" + term + "\n" + body + "\n";
}

std::string ManualPage::fill(const std::string& templateText,
                             const std::map<std::string, std::string>& sections, std::string& error)
{
    std::istringstream lines(templateText);
    std::string page;
    std::set<std::string> used;
    for (std::string line; std::getline(lines, line);) {
        // A size above 2 means "@@" is copied as text, not taken as a marker with an empty name.
        if (line.size() > 2 && line.front() == '@' && line.back() == '@') {
            const std::string name = line.substr(1, line.size() - 2);
            const auto found = sections.find(name);
            if (found == sections.end()) {
                error = "no section for " + line;
                return std::string();
            }
            used.insert(name);
            // The section goes in as it is, with no newline added, so it must end with its own, as
            // every entry does.
            page += found->second;
            continue;
        }
        // getline drops each newline, so one is added back; the page ends with a newline even if
        // the template did not.
        page += line + "\n";
    }
    // The check for unused sections comes after the whole template has been read. A marker used
    // twice is allowed and inserts its section twice.
    for (const auto& [name, text] : sections) {
        if (used.count(name) == 0) {
            error = "the template has no @" + name + "@";
            return std::string();
        }
    }
    return page;
}
