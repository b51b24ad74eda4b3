// The real qx's whole show on a pseudo-terminal, in the locales users have:
// what the screen receives is the show, with control characters shown as
// code page 437's pictures where the character set has those
// glyphs and as ASCII stand-ins where it has not, and nothing that a
// terminal would take as a command.
#include <gtest/gtest.h>

#include <ctime>
#include <sys/wait.h>

#include "terminal/pause_prompt.h"
#include "support/pty_child.h"
#include "support/show_model.h"
#include "support/terminal_screen.h"
#include "support/test_locales.h"
#include "support/test_temp_dir.h"
#include "support/timeouts.h"

using namespace qx_test;

namespace {

struct LocaleCase {
    const char* name;
    const char* locale; // LC_ALL, or latin1
    ScreenCharset charset;
};

void PrintTo(const LocaleCase& c, std::ostream* os)
{
    *os << c.name;
}

class TerminalOutput : public testing::TestWithParam<LocaleCase> {};

TEST_P(TerminalOutput, ShowsTheShowWithGlyphsTheTerminalCanShowAndNoTerminalCommands)
{
    const LocaleCase& c = GetParam();
    std::string dir = make_temp_dir();
    const std::vector<std::string> environment = silent_environment(c.locale, dir);
    if (environment.empty())
        GTEST_SKIP() << "localedef cannot make the locale " << c.locale << " here";

    std::time_t started = std::time(nullptr);
    PtyChild qx({QX_BINARY}, environment);
    const std::string prompt = qx::pause_prompt;
    ASSERT_TRUE(qx.wait_for(prompt, reply_timeout)) << qx.output();
    qx.type(" ");
    int status = qx.wait_exit(show_timeout);
    std::time_t ended = std::time(nullptr);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;

    const std::string& screen = qx.output();
    for (std::size_t i = 0; i < screen.size(); ++i) {
        unsigned char byte = static_cast<unsigned char>(screen[i]);
        bool allowed = harmless_on_terminal(byte) || (c.charset == ScreenCharset::Utf8 && byte >= 0x80);
        ASSERT_TRUE(allowed) << "byte " << int(byte) << " reached the terminal at " << i;
    }

    std::string title = as_on_terminal(title_screen(), c.charset);
    std::size_t title_at = screen.find(title);
    ASSERT_NE(title_at, std::string::npos) << screen.substr(0, 2000);
    // Before the title, at most a notice on its own line.
    std::string before = screen.substr(0, title_at);
    EXPECT_TRUE(before.empty() || (before.rfind("qx: ", 0) == 0 && before.find("\r\n") == before.size() - 2)) << before;

    bool matched = false;
    for (std::time_t seed = started; seed <= ended && !matched; ++seed) {
        Show show = expected_show(static_cast<std::uint32_t>(seed));
        // The shell's prompt is to start on a line of its own after it.
        const std::string line_end = show.after_pause.back() == '\n' ? "" : "\r\n";
        matched = screen.substr(title_at) == as_on_terminal(show.title, c.charset) + prompt + "\r\n"
                                                 + as_on_terminal(show.after_pause, c.charset) + line_end;
    }
    EXPECT_TRUE(matched) << "the screen shows no show of the seconds in which qx ran";
}

INSTANTIATE_TEST_SUITE_P(Locales, TerminalOutput,
                         testing::Values(LocaleCase{"Utf8", "C.UTF-8", ScreenCharset::Utf8},
                                         LocaleCase{"C", "C", ScreenCharset::Ascii},
                                         LocaleCase{"Latin1", latin1, ScreenCharset::Ascii}),
                         [](const testing::TestParamInfo<LocaleCase>& info) { return std::string(info.param.name); });

}  // namespace
