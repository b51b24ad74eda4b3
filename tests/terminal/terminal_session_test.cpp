// The terminal around the real qx's show: during the show echo is off and
// every other mode stays as the user had it; the user's modes come back on
// every way out: a signal, Ctrl-Z (until fg); and they are the foreground's
// modes even for a qx started in the background.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>

#include "terminal/pause_prompt.h"
#include "support/interactive_shell.h"
#include "support/no_sound_server.h"
#include "support/pty_child.h"
#include "support/test_temp_dir.h"
#include "support/timeouts.h"

using namespace qx_test;

namespace {

const std::string prompt = qx::pause_prompt;
const std::string announcement_end = "QX-Vuviderid starts playing..\r\n";

std::vector<std::string> silent_utf8(const std::string& dir)
{
    return without_sound_server(dir, {"LC_ALL=C.UTF-8"});
}

struct SignalCase {
    const char* name;
    std::string keys; // typed, or empty to send the signal with kill
    int signal_number;
};

void PrintTo(const SignalCase& c, std::ostream* os)
{
    *os << c.name;
}

class ShowSignal : public testing::TestWithParam<SignalCase> {};

// Without a shell around it, the modes qx leaves behind are what the
// terminal keeps.
TEST_P(ShowSignal, EndsQxAsTheSignalDoesWithTheTerminalRestored)
{
    const SignalCase& c = GetParam();
    std::string dir = make_temp_dir();
    PtyChild qx({QX_BINARY}, silent_utf8(dir));
    ASSERT_TRUE(qx.wait_for(prompt, reply_timeout)) << qx.output();
    qx.type("x");
    ASSERT_TRUE(qx.wait_for(announcement_end + "We", reply_timeout)) << qx.output();
    EXPECT_EQ(mode_differences(qx.modes(), without_echo(qx.initial_modes())), "");

    if (c.keys.empty())
        qx.signal(c.signal_number);
    else
        qx.type(c.keys);
    int status = qx.wait_exit(reply_timeout);
    ASSERT_NE(status, -1) << "qx did not end";
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), c.signal_number);
    EXPECT_EQ(mode_differences(qx.modes(), qx.initial_modes()), "");
}

INSTANTIATE_TEST_SUITE_P(
    Signals, ShowSignal,
    testing::Values(SignalCase{"CtrlC", "\x03", SIGINT}, SignalCase{"CtrlBackslash", "\x1c", SIGQUIT},
                    SignalCase{"Term", "", SIGTERM}, SignalCase{"Hangup", "", SIGHUP}, SignalCase{"User1", "", SIGUSR1},
                    SignalCase{"User2", "", SIGUSR2}, SignalCase{"Alarm", "", SIGALRM},
                    SignalCase{"RealTime", "", SIGRTMIN},
                    // Sent by another process; a reader that goes away
                    // does not end the show (qx_end_to_end_test).
                    SignalCase{"PipeFromAnotherProcess", "", SIGPIPE}),
    [](const testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.name); });

class ShowJobControl : public testing::TestWithParam<const char*> {};

// The modes are read by stty, run by the shell: bash puts back the modes it
// noted before it ran qx whenever qx stops or ends by a signal, dash leaves
// the terminal as qx leaves it.
TEST_P(ShowJobControl, CtrlZInTheMelodyGivesTheModesBackAndFgTurnsEchoOffAgain)
{
    std::string dir = make_temp_dir();
    InteractiveShell shell(GetParam(), silent_utf8(dir));
    PtyChild& terminal = shell.terminal();
    std::string modes_before = shell.output_of("stty -g");
    ASSERT_NE(modes_before, "") << terminal.output();
    std::size_t start = shell.run(QX_BINARY);
    ASSERT_NE(start, std::string::npos) << terminal.output();
    ASSERT_TRUE(terminal.wait_for(prompt, reply_timeout, start)) << terminal.output();
    terminal.type("x");
    ASSERT_TRUE(terminal.wait_for(announcement_end + "We", reply_timeout, start)) << terminal.output();

    terminal.type("\x1a");
    ASSERT_TRUE(terminal.wait_for("Stopped", reply_timeout, start)) << terminal.output();
    EXPECT_EQ(shell.output_of("stty -g"), modes_before) << "while stopped";

    ASSERT_NE(shell.run("fg"), std::string::npos) << terminal.output();
    termios show_modes = without_echo(terminal.initial_modes());
    EXPECT_TRUE(terminal.wait_for_modes([&](const termios& now) { return mode_differences(now, show_modes).empty(); },
                                        reply_timeout))
        << "after fg:\n"
        << mode_differences(terminal.modes(), show_modes);

    std::size_t before_end = terminal.output().size();
    terminal.signal_foreground(SIGTERM);
    ASSERT_TRUE(shell.wait_for_prompt(before_end, reply_timeout)) << terminal.output();
    EXPECT_EQ(shell.output_of("stty -g"), modes_before) << "after the end";
}

INSTANTIATE_TEST_SUITE_P(Shells, ShowJobControl, testing::Values("bash", "dash"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// bash's line editor has its own modes (no line editing, no echo) while
// qx & starts; the modes qx keeps are the ones the terminal has once fg has
// brought qx to the foreground.
TEST(StartedInTheBackground, TakesTheModesOfTheForegroundAfterFg)
{
    std::string dir = make_temp_dir();
    InteractiveShell shell("bash", silent_utf8(dir));
    PtyChild& terminal = shell.terminal();
    // set -b: bash says at once that the job has stopped.
    std::size_t start = shell.run("set -b; " + std::string(QX_BINARY) + " &");
    ASSERT_NE(start, std::string::npos) << terminal.output();
    ASSERT_TRUE(terminal.wait_for("Stopped", reply_timeout, start)) << terminal.output();
    EXPECT_EQ(terminal.output().find(prompt, start), std::string::npos) << "prompt shown in the background";

    // bash has shown its prompt before the notice, and reads the next line.
    std::size_t before_fg = terminal.output().size();
    terminal.type("fg\r");
    ASSERT_TRUE(terminal.wait_for(prompt, reply_timeout, before_fg)) << terminal.output();
    terminal.type("x");
    ASSERT_TRUE(terminal.wait_for("You are elite!\r\n", reply_timeout, before_fg)) << terminal.output();
    EXPECT_EQ(mode_differences(terminal.modes(), without_echo(terminal.initial_modes())), "");
    terminal.signal_foreground(SIGTERM);
}

}  // namespace
