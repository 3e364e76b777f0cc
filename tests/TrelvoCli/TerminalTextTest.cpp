// Text for the terminal: control characters from names are written out, whatever their
// encoding, and the live and plain poll tables show a hostile port name harmless.
#include <Trelvo/receiver/UnitLink.h>
#include <TrelvoCli/terminal/PollMonitor.h>
#include <TrelvoCli/terminal/TerminalText.h>
#include <gtest/gtest.h>
#include <sstream>

namespace {

using trelvocli::PollMonitor;
using trelvocli::TerminalText;

TEST(TrelvoCliTerminalText, WritesOutEveryControlCharacter)
{
    const std::pair<std::string, std::string> cases[] = {
        {"COM3", "COM3"},
        {"\x1b[2J", "\\x1b[2J"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"tab\there\r\n", "tab\\x09here\\x0d\\x0a"},
        {"del\x7f", "del\\x7f"},
        // C1 controls in UTF-8: U+009B is a CSI of its own; U+00A0 and above are text.
        {"\xc2\x9b"
         "2J",
         "\\xc2\\x9b2J"},
        {"\xc2\x80\xc2\x9f\xc2\xa0", "\\xc2\\x80\\xc2\\x9f\xc2\xa0"},
        {"Zürich ▁█ 東京 😀", "Zürich ▁█ 東京 😀"},
        // Bytes that are no UTF-8: Latin-1, stray continuation bytes, overlong forms of a
        // control character, a surrogate, beyond U+10FFFF, a character cut short.
        {"Z\xfcrich", "Z\\xfcrich"},
        {"\x9b"
         "2J",
         "\\x9b2J"},
        {"\xc0\x9b", "\\xc0\\x9b"},
        {"\xe0\x82\x9b", "\\xe0\\x82\\x9b"},
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        {"end\xe6\x9d", "end\\xe6\\x9d"},
    };
    for (const auto& [text, shown] : cases)
        EXPECT_EQ(TerminalText::escaped(text), shown) << shown;
}

// Port names are device paths, and a link to a device may be named anything.
TEST(TrelvoCliTerminalText, PollTablesShowAHostilePortNameWrittenOut)
{
    const std::string port = "/tmp/line\x1b]0;owned\x07";
    const std::string shown = "/tmp/line\\x1b]0;owned\\x07";
    std::vector<UnitLink> links(1);
    links[0].online = true;
    for (const bool live : {true, false}) {
        SCOPED_TRACE(live ? "live" : "plain");
        std::ostringstream out;
        PollMonitor monitor(&out, live, nullptr, {{port, &links}, {"COM4", &links}}, true);
        monitor.setUnitCount(0, 1);
        monitor.report(0, 1, Receiver());
        monitor.passEnded(0);
        monitor.finish();
        const std::string text = out.str();
        EXPECT_EQ(text.find("\x1b]"), std::string::npos) << text;
        EXPECT_EQ(text.find('\x07'), std::string::npos) << text;
        EXPECT_NE(text.find(shown + "  1     online"), std::string::npos) << text;
        if (!live) {
            EXPECT_NE(text.find("pass 1 on " + shown + " at "), std::string::npos) << text;
        }
    }
}

} // namespace
