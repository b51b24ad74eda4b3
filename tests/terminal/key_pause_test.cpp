// The pause of the real qx on a pseudo-terminal: exactly one key, with no
// Enter and no echo, whatever the key sends; everything typed after it stays
// for the shell; the prompt on the terminal wherever stderr goes; and the
// terminal as it was afterwards, however the wait ends.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <sys/wait.h>
#include <thread>

#include "terminal/pause_prompt.h"
#include "support/file_text.h"
#include "support/interactive_shell.h"
#include "support/no_sound_server.h"
#include "support/pty_child.h"
#include "support/show_model.h"
#include "support/test_locales.h"
#include "support/test_temp_dir.h"
#include "support/timeouts.h"

using namespace qx_test;
using namespace std::chrono_literals;

namespace {

const std::string prompt = qx::pause_prompt;

std::string hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 0xF];
    }
    return text;
}

// Run by bash after qx: everything left in the terminal's queue, read by the
// shell itself, written in hex between "left:" and ".".
const std::string read_leftovers =
    "IFS= read -r -s -d '' -t 0.5 LEFT; echo \"left:$(printf %s \"$LEFT\" | od -An -tx1 | tr -d ' \\n').\"";

struct Typing {
    std::chrono::milliseconds delay; // before typing
    std::string bytes;
};

struct KeyCase {
    const char* name;
    const char* locale;             // LC_ALL, or latin1
    std::string typed_ahead;        // typed right behind the command line
    std::vector<Typing> at_prompt;  // typed once the prompt shows
    std::string once_show_started;  // typed once the show has started
    std::string shell_gets;         // what the shell reads afterwards
};

void PrintTo(const KeyCase& c, std::ostream* os)
{
    *os << c.name;
}

class PauseKey : public testing::TestWithParam<KeyCase> {};

// qx ends with SIGTERM once the show has started, so that the shell reads
// what is left in the terminal's queue at once.
TEST_P(PauseKey, TakesExactlyOneKeyAndLeavesTheRestForTheShell)
{
    const KeyCase& c = GetParam();
    std::string dir = make_temp_dir();
    const std::vector<std::string> environment = silent_environment(c.locale, dir);
    if (environment.empty())
        GTEST_SKIP() << "localedef cannot make the locale " << c.locale << " here";
    InteractiveShell shell("bash", environment);
    PtyChild& terminal = shell.terminal();
    ASSERT_TRUE(shell.wait_for_prompt(0, reply_timeout)) << terminal.output();
    std::size_t start = terminal.output().size();
    terminal.type(std::string(QX_BINARY) + "; " + read_leftovers + "\r" + c.typed_ahead);

    ASSERT_TRUE(terminal.wait_for(prompt, reply_timeout, start)) << terminal.output();
    for (const Typing& typing : c.at_prompt) {
        std::this_thread::sleep_for(typing.delay);
        terminal.type(typing.bytes);
    }
    ASSERT_TRUE(terminal.wait_for("QX-Vuviderid starts playing..", reply_timeout, start)) << terminal.output();
    std::size_t show_at = terminal.output().find("QX-Vuviderid starts playing..", start);
    terminal.type(c.once_show_started);
    terminal.signal_foreground(SIGTERM);

    ASSERT_TRUE(terminal.wait_for("left:", reply_timeout, show_at)) << terminal.output();
    std::size_t left_at = terminal.output().find("left:", show_at) + 5;
    ASSERT_TRUE(terminal.wait_for(".", reply_timeout, left_at)) << terminal.output();
    std::string left = terminal.output().substr(left_at, terminal.output().find('.', left_at) - left_at);
    EXPECT_EQ(left, hex(c.shell_gets));
    // The key is not echoed, and the prompt's line is ended before the show.
    EXPECT_NE(terminal.output().find(prompt + "\r\n\r\nYou are elite!", start), std::string::npos)
        << terminal.output().substr(start);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, PauseKey,
    testing::Values(
        KeyCase{"Letter", "C.UTF-8", "", {{0ms, "xls\r"}}, "", "ls\n"},
        KeyCase{"Enter", "C.UTF-8", "", {{0ms, "\rls\r"}}, "", "ls\n"},
        KeyCase{"Utf8Letter", "C.UTF-8", "", {{0ms, "\xc3\xa9ls\r"}}, "", "ls\n"},
        KeyCase{"ArrowWhole", "C.UTF-8", "", {{0ms, "\x1b[Als\r"}}, "", "ls\n"},
        KeyCase{"ArrowSplit60ms", "C.UTF-8", "", {{0ms, "\x1b"}, {60ms, "[Als\r"}}, "", "ls\n"},
        KeyCase{"LoneEscape", "C.UTF-8", "", {{0ms, "\x1b"}}, "ls\r", "ls\n"},
        KeyCase{"F5", "C.UTF-8", "", {{0ms, "\x1b[15~ls\r"}}, "", "ls\n"},
        KeyCase{"AltX", "C.UTF-8", "", {{0ms, "\x1bxls\r"}}, "", "ls\n"},
        KeyCase{"SecondKey20msBehind", "C.UTF-8", "", {{0ms, "x"}, {20ms, "y"}}, "ls\r", "yls\n"},
        // Typed while bash's line editor had the terminal: Enter arrives as CR.
        KeyCase{"TypedBeforeThePrompt", "C.UTF-8", "xls\r", {}, "", "ls\r"},
        KeyCase{"Utf8LetterInTheCLocale", "C", "", {{0ms, "\xc3\xa9ls\r"}}, "", "ls\n"},
        KeyCase{"Latin1LetterInALatin1Locale", latin1, "", {{0ms, "\xe9ls\r"}}, "", "ls\n"}),
    [](const testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

struct PromptCase {
    const char* name;
    const char* redirection; // after qx on the command line; %s is a directory of the test's
    const char* file;        // the file it writes, in that directory, or ""
};

void PrintTo(const PromptCase& c, std::ostream* os)
{
    *os << c.name;
}

class PausePrompt : public testing::TestWithParam<PromptCase> {};

// The key is read from the terminal, so the prompt goes there too, and
// nowhere else, wherever stdout and stderr go.
TEST_P(PausePrompt, ShowsOnTheTerminalWhereverTheOutputGoes)
{
    const PromptCase& c = GetParam();
    std::string dir = make_temp_dir();
    InteractiveShell shell("bash", without_sound_server(dir, {"LC_ALL=C.UTF-8"}));
    PtyChild& terminal = shell.terminal();
    char redirection[512];
    std::snprintf(redirection, sizeof redirection, c.redirection, dir.c_str());
    std::size_t start = shell.run(std::string(QX_BINARY) + redirection);
    ASSERT_NE(start, std::string::npos) << terminal.output();

    ASSERT_TRUE(terminal.wait_for(prompt, reply_timeout, start)) << terminal.output();
    terminal.type("x");
    ASSERT_TRUE(terminal.wait_for(prompt + "\r\n", reply_timeout, start)) << terminal.output();
    terminal.signal_foreground(SIGTERM);
    ASSERT_TRUE(shell.wait_for_prompt(start, reply_timeout)) << terminal.output();

    if (*c.file != '\0') {
        std::string written = read_file(dir + "/" + c.file);
        EXPECT_EQ(written.find("Press any key"), std::string::npos) << written;
        if (std::string(c.file) == "out")
            EXPECT_EQ(written.rfind(title_screen(), 0), 0u) << written;
        else
            EXPECT_EQ(written.rfind("qx: no sound output", 0), 0u) << written;
    }
}

INSTANTIATE_TEST_SUITE_P(Redirections, PausePrompt,
                         testing::Values(PromptCase{"StderrToDevNull", " 2>/dev/null", ""},
                                         PromptCase{"StderrToFile", " 2>%s/log", "log"},
                                         PromptCase{"StdoutToFile", " >%s/out", "out"}),
                         [](const testing::TestParamInfo<PromptCase>& info) { return std::string(info.param.name); });

// Without a shell around it, the modes qx leaves behind are what the
// terminal keeps.
class PausedQx : public testing::Test {
protected:
    void SetUp() override
    {
        std::string dir = make_temp_dir();
        qx_ = std::make_unique<PtyChild>(std::vector<std::string>{QX_BINARY},
                                         without_sound_server(dir, {"LC_ALL=C.UTF-8"}));
        ASSERT_TRUE(qx_->wait_for(prompt, reply_timeout)) << qx_->output();
        // Reading the key: no line editing, no echo.
        ASSERT_EQ(qx_->modes().c_lflag & (ICANON | ECHO), 0u);
    }

    std::unique_ptr<PtyChild> qx_;
};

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
    int status = qx_->wait_exit(reply_timeout);
    ASSERT_NE(status, -1) << "qx did not end";
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), c.signal_number);
    EXPECT_EQ(mode_differences(qx_->modes(), qx_->initial_modes()), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, PauseSignal,
                         testing::Values(SignalCase{"CtrlC", "\x03", SIGINT}, SignalCase{"CtrlBackslash", "\x1c", SIGQUIT},
                                         SignalCase{"Term", "", SIGTERM}, SignalCase{"Hangup", "", SIGHUP},
                                         SignalCase{"User1", "", SIGUSR1}),
                         [](const testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.name); });

// Its terminal hanging up at the pause (its window closed) ends qx as a
// hang-up does, with no show.
TEST_F(PausedQx, AHangUpEndsQxAsItEndsAnyProgram)
{
    qx_->hang_up();
    const int status = qx_->wait_exit(reply_timeout);
    ASSERT_NE(status, -1) << "qx did not end";
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGHUP);
}

// Started with setsid from an interactive shell, qx has the shell's
// terminal on its standard input but is not of its session: it takes
// neither its modes nor its keys, and the shell runs the next command as
// typed.
TEST(AnotherSessionsTerminal, IsLeftToItsShell)
{
    std::string dir = make_temp_dir();
    InteractiveShell shell("bash", without_sound_server(dir, {"LC_ALL=C.UTF-8"}));
    PtyChild& terminal = shell.terminal();
    ASSERT_TRUE(shell.wait_for_prompt(0, reply_timeout)) << terminal.output();
    // As the shell's line editor has them at its prompt.
    const termios at_prompt = terminal.modes();
    const std::size_t start = shell.run("setsid " + std::string(QX_BINARY) + " >/dev/null 2>&1");
    ASSERT_NE(start, std::string::npos) << terminal.output();
    ASSERT_TRUE(shell.wait_for_prompt(start + 1, reply_timeout)) << terminal.output().substr(start);
    terminal.keep_reading(500ms);
    EXPECT_EQ(mode_differences(terminal.modes(), at_prompt), "") << "qx took the shell's terminal";
    EXPECT_EQ(shell.output_of("echo typed-after-setsid"), "typed-after-setsid\n");
    EXPECT_EQ(terminal.output().find(prompt, start), std::string::npos) << "qx prompted on the shell's terminal";
}

// Ctrl-Z needs a job-control shell to stop and continue qx, as a user has.
TEST(PauseJobControl, CtrlZGivesTheTerminalBackAndFgWaitsForTheKeyAgain)
{
    std::string dir = make_temp_dir();
    InteractiveShell shell("bash", without_sound_server(dir, {"LC_ALL=C.UTF-8"}));
    PtyChild& terminal = shell.terminal();
    std::size_t start = shell.run(QX_BINARY);
    ASSERT_TRUE(terminal.wait_for(prompt, reply_timeout, start)) << terminal.output();

    // The shell puts its own modes in place once qx has stopped, so the
    // modes qx leaves behind cannot be seen here; what fg brings back can.
    terminal.type("\x1a");
    ASSERT_TRUE(terminal.wait_for("Stopped", reply_timeout, start)) << terminal.output();
    std::size_t before_fg = shell.run("fg");
    ASSERT_NE(before_fg, std::string::npos) << terminal.output();
    ASSERT_TRUE(terminal.wait_for(prompt, reply_timeout, before_fg)) << terminal.output();
    EXPECT_EQ(terminal.modes().c_lflag & (ICANON | ECHO), 0u);

    terminal.type("x");
    EXPECT_TRUE(terminal.wait_for("You are elite!", reply_timeout, before_fg)) << terminal.output();
}

}  // namespace
