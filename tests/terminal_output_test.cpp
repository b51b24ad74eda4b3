// The real qx's whole show on a pseudo-terminal: what the screen receives is
// the show, with control characters shown as the original console showed
// them and nothing that a terminal would take as a command.
#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <sys/wait.h>

#include "support/child_process.h"
#include "support/pty_child.h"
#include "support/show_model.h"

using namespace qx_test;

namespace {

std::string utf8(unsigned code_point)
{
    std::string s;
    if (code_point < 0x80) {
        s += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        s += static_cast<char>(0xC0 | (code_point >> 6));
        s += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        s += static_cast<char>(0xE0 | (code_point >> 12));
        s += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (code_point & 0x3F));
    }
    return s;
}

// Code page 437's glyphs for the control characters that are shown, not acted on.
const std::map<char, unsigned> kGlyphs = {
    {1, 0x263A},  {2, 0x263B},  {3, 0x2665},  {4, 0x2666},  {5, 0x2663},  {6, 0x2660},  {11, 0x2642},
    {12, 0x2640}, {14, 0x266B}, {15, 0x263C}, {16, 0x25BA}, {17, 0x25C4}, {18, 0x2195}, {19, 0x203C},
    {20, 0x00B6}, {21, 0x00A7}, {22, 0x25AC}, {23, 0x21A8}, {24, 0x2191}, {25, 0x2193}, {26, 0x2192},
    {27, 0x2190}, {28, 0x221F}, {29, 0x2194}, {30, 0x25B2}, {31, 0x25BC},
};

// What a terminal receives for `text`: glyphs for the shown control
// characters, and each line feed as carriage return and line feed.
std::string as_on_terminal(const std::string& text)
{
    std::string screen;
    for (char c : text) {
        auto glyph = kGlyphs.find(c);
        if (glyph != kGlyphs.end())
            screen += utf8(glyph->second);
        else if (c == '\n')
            screen += "\r\n";
        else
            screen += c;
    }
    return screen;
}

TEST(TerminalOutput, ShowsTheShowWithGlyphsAndNoTerminalCommands)
{
    std::string dir = make_temp_dir();
    std::time_t started = std::time(nullptr);
    PtyChild qx({QX_BINARY}, {"PULSE_SERVER=unix:" + dir + "/no-server"});
    const std::string prompt = "Press any key to continue . . . ";
    ASSERT_TRUE(qx.wait_for(prompt, 10000)) << qx.output();
    qx.type(" ");
    int status = qx.wait_exit(120000);
    std::time_t ended = std::time(nullptr);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;

    const std::string& screen = qx.output();
    for (char forbidden : {'\x1b', '\x0e', '\x0f'})
        EXPECT_EQ(screen.find(forbidden), std::string::npos) << "byte " << int(forbidden) << " reached the terminal";

    std::string title = as_on_terminal(title_screen());
    std::size_t title_at = screen.find(title);
    ASSERT_NE(title_at, std::string::npos) << screen.substr(0, 2000);
    // Before the title, at most a notice on its own line.
    std::string before = screen.substr(0, title_at);
    EXPECT_TRUE(before.empty() || (before.rfind("qx: ", 0) == 0 && before.find("\r\n") == before.size() - 2)) << before;

    bool matched = false;
    for (std::time_t seed = started; seed <= ended && !matched; ++seed) {
        Show show = expected_show(static_cast<std::uint32_t>(seed));
        matched = screen.substr(title_at) == as_on_terminal(show.title) + prompt + "\r\n" + as_on_terminal(show.after_pause);
    }
    EXPECT_TRUE(matched) << "the screen shows no show of the seconds in which qx ran";
}

}  // namespace
