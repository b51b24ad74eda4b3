// The pause of the real qx on a pseudo-terminal: one key, with no Enter, and
// the terminal as it was afterwards, however the wait ends.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>

#include "support/child_process.h"
#include "support/pty_child.h"

using namespace qx_test;

namespace {

const char kPrompt[] = "Press any key to continue . . . ";
const int kTimeoutMs = 10000;

class PausedQx : public testing::Test {
protected:
    void SetUp() override
    {
        std::string dir = make_temp_dir();
        qx_ = std::make_unique<PtyChild>(std::vector<std::string>{QX_BINARY},
                                         std::vector<std::string>{"PULSE_SERVER=unix:" + dir + "/no-server"});
        ASSERT_TRUE(qx_->wait_for(kPrompt, kTimeoutMs)) << qx_->output();
        // Reading the key: no line editing, no echo.
        ASSERT_EQ(qx_->modes().c_lflag & (ICANON | ECHO), 0u);
    }

    void expect_modes_restored()
    {
        termios now = qx_->modes();
        const termios& before = qx_->initial_modes();
        EXPECT_EQ(now.c_lflag, before.c_lflag);
        EXPECT_EQ(now.c_cc[VMIN], before.c_cc[VMIN]);
        EXPECT_EQ(now.c_cc[VTIME], before.c_cc[VTIME]);
    }

    std::unique_ptr<PtyChild> qx_;
};

struct KeyCase {
    const char* name;
    std::string bytes;
};

void PrintTo(const KeyCase& c, std::ostream* os)
{
    *os << c.name;
}


class PauseKey : public PausedQx, public testing::WithParamInterface<KeyCase> {};

TEST_P(PauseKey, OneKeyStartsTheShowAndLeavesNothingBehind)
{
    qx_->type(GetParam().bytes);
    ASSERT_TRUE(qx_->wait_for("QX-Vuviderid starts playing..", kTimeoutMs)) << qx_->output();
    EXPECT_EQ(qx_->unread_input(), 0);
    expect_modes_restored();
    // The key is not echoed, and the prompt's line is ended before the show.
    std::string shown = qx_->output();
    EXPECT_NE(shown.find(std::string(kPrompt) + "\r\n\r\nYou are elite!"), std::string::npos) << shown;
}

INSTANTIATE_TEST_SUITE_P(Keys, PauseKey,
                         testing::Values(KeyCase{"Letter", "x"}, KeyCase{"Enter", "\r"},
                                         KeyCase{"ArrowUp", "\x1b[A"}, KeyCase{"FunctionKey", "\x1b[15~"},
                                         KeyCase{"AccentedLetter", "\xc3\xa9"}),
                         [](const testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

struct SignalCase {
    const char* name;
    std::string keys; // typed, or empty to send the signal with kill
    int signal_number;
};

void PrintTo(const SignalCase& c, std::ostream* os)
{
    *os << c.name;
}


class PauseSignal : public PausedQx, public testing::WithParamInterface<SignalCase> {};

TEST_P(PauseSignal, EndsQxAsTheSignalDoesWithTheTerminalRestored)
{
    const SignalCase& c = GetParam();
    if (c.keys.empty())
        qx_->signal(c.signal_number);
    else
        qx_->type(c.keys);
    int status = qx_->wait_exit(kTimeoutMs);
    ASSERT_NE(status, -1) << "qx did not end";
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), c.signal_number);
    expect_modes_restored();
}

INSTANTIATE_TEST_SUITE_P(Signals, PauseSignal,
                         testing::Values(SignalCase{"CtrlC", "\x03", SIGINT}, SignalCase{"CtrlBackslash", "\x1c", SIGQUIT},
                                         SignalCase{"Term", "", SIGTERM}, SignalCase{"Hangup", "", SIGHUP}),
                         [](const testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// Ctrl-Z needs a job-control shell to stop and continue qx, as a user has.
TEST(PauseJobControl, CtrlZGivesTheTerminalBackAndFgWaitsForTheKeyAgain)
{
    std::string dir = make_temp_dir();
    PtyChild shell({"/bin/bash", "--norc", "--noprofile", "-i"}, {"PS1=$ ", "PULSE_SERVER=unix:" + dir + "/no-server"});
    ASSERT_TRUE(shell.wait_for("$ ", kTimeoutMs)) << shell.output();
    shell.type(std::string(QX_BINARY) + "\r");
    ASSERT_TRUE(shell.wait_for(kPrompt, kTimeoutMs)) << shell.output();

    // The shell puts its own modes in place once qx has stopped, so the
    // modes qx leaves behind cannot be seen here; what fg brings back can.
    shell.type("\x1a");
    ASSERT_TRUE(shell.wait_for("Stopped", kTimeoutMs)) << shell.output();
    std::size_t stopped_at = shell.output().find("Stopped");
    ASSERT_TRUE(shell.wait_for("$ ", kTimeoutMs, stopped_at)) << shell.output();

    std::size_t before_fg = shell.output().size();
    shell.type("fg\r");
    ASSERT_TRUE(shell.wait_for(kPrompt, kTimeoutMs, before_fg)) << shell.output();
    EXPECT_EQ(shell.modes().c_lflag & (ICANON | ECHO), 0u);

    shell.type("x");
    EXPECT_TRUE(shell.wait_for("You are elite!", kTimeoutMs)) << shell.output();
}

}  // namespace
