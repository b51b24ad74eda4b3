// Keys typed during the real qx's show, as a user types them at a real
// bash: not shown, so the show on the screen is exactly the show, and not
// lost, so that the shell gets them when qx ends, with the terminal's modes
// as they were before.
#include <gtest/gtest.h>

#include <ctime>

#include "terminal/pause_prompt.h"
#include "support/interactive_shell.h"
#include "support/no_sound_server.h"
#include "support/pty_child.h"
#include "support/show_model.h"
#include "support/terminal_screen.h"
#include "support/test_temp_dir.h"
#include "support/timeouts.h"

using namespace qx_test;

namespace {

const std::string prompt = qx::pause_prompt;
const std::string announcement_end = "QX-Vuviderid starts playing..\r\n";

// The keys of the command line that bash runs after the show, typed in two
// parts: during the melody and during the clicks.
TEST(TypedDuringTheShow, AreNotShownAndTheShellGetsThem)
{
    std::string dir = make_temp_dir();
    InteractiveShell shell("bash", without_sound_server(dir, {"LC_ALL=C.UTF-8"}));
    PtyChild& terminal = shell.terminal();
    std::time_t started = std::time(nullptr);
    std::size_t start = shell.run("stty -g; " + std::string(QX_BINARY) + "; stty -g");
    ASSERT_NE(start, std::string::npos) << terminal.output();
    ASSERT_TRUE(terminal.wait_for(prompt, reply_timeout, start)) << terminal.output();
    terminal.type("x");
    ASSERT_TRUE(terminal.wait_for(announcement_end + "We", reply_timeout, start)) << terminal.output();
    terminal.type("echo HELLO");
    ASSERT_TRUE(terminal.wait_for("QX-Ruva!\r\n\r\n\r\n", show_timeout, start)) << terminal.output();
    terminal.type(" WORLD\r");
    ASSERT_TRUE(terminal.wait_for("\rHELLO WORLD\r\n", show_timeout, start)) << terminal.output();
    std::time_t ended = std::time(nullptr);

    // The show, exactly, with nothing typed in it, ended on a line of its
    // own; the modes before and after it.
    const std::string& screen = terminal.output();
    std::size_t show_at = screen.find(announcement_end, start);
    // stty's line comes right before qx's notice of the missing sound server.
    std::size_t modes_before_end = screen.find("\r\nqx: no sound output", start);
    ASSERT_NE(modes_before_end, std::string::npos) << screen;
    std::size_t modes_before_at = screen.find_last_of("\r\n", modes_before_end - 1) + 1;
    std::string modes_before = screen.substr(modes_before_at, modes_before_end - modes_before_at);
    bool matched = false;
    for (std::time_t seed = started; seed <= ended && !matched; ++seed) {
        const std::string text = expected_show(static_cast<std::uint32_t>(seed)).after_pause;
        std::string show = as_on_terminal(text, ScreenCharset::Utf8);
        // What the shell runs next starts on a line of its own.
        std::string from_announcement = show.substr(show.find(announcement_end)) + (text.back() == '\n' ? "" : "\r\n");
        matched = screen.compare(show_at, from_announcement.size() + modes_before.size(),
                                 from_announcement + modes_before) == 0;
    }
    EXPECT_TRUE(matched) << "the screen shows no show of the seconds in which qx ran, followed by the modes "
                         << modes_before << ":\n"
                         << screen.substr(show_at, 300);
}

}  // namespace
