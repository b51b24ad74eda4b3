// The real qx with standard streams as other programs may leave them: a
// terminal whose shared file description is non-blocking, an empty
// non-blocking pipe, and descriptors 0, 1 or 2 closed. The pause still waits
// for a key or the end of input, nothing of the show is lost, the flags are
// left as they were, and no library's descriptor is taken for the console.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "terminal/pause_prompt.h"
#include "support/no_sound_server.h"
#include "support/pty_child.h"
#include "support/show_model.h"
#include "support/sound_server.h"
#include "support/terminal_screen.h"
#include "support/test_temp_dir.h"
#include "support/timeouts.h"

using namespace qx_test;
using namespace std::chrono_literals;

namespace {

const std::string prompt = qx::pause_prompt;
const std::string title_end = "Can you beat the encryption? ";
const std::string announcement = "You are elite!";
const std::string credits = "QX-Ruva!\r\n\r\n\r\n";

// Ctrl-S holds a terminal's output: with the description non-blocking, the
// next write fails with EAGAIN instead of waiting for Ctrl-Q.
TEST(NonBlockingTerminal, ThePauseWaitsForAKeyAndCtrlSLosesNothing)
{
    const std::string dir = make_temp_dir();
    const std::time_t started = std::time(nullptr);
    PtyChild terminal({QX_BINARY}, without_sound_server(dir, {"LC_ALL=C.UTF-8"}), PtyOptions{true, -1});
    ASSERT_TRUE(terminal.wait_for(prompt, reply_timeout)) << terminal.output();
    terminal.keep_reading(1s);
    EXPECT_EQ(terminal.output().find(announcement), std::string::npos) << "the show started without a key";

    terminal.type(" ");
    ASSERT_TRUE(terminal.wait_for(credits, show_timeout)) << terminal.output();
    terminal.keep_reading(1s);
    terminal.type("\x13");
    terminal.keep_reading(2s);
    terminal.type("\x11");
    const int status = terminal.wait_exit(show_timeout);
    const std::time_t ended = std::time(nullptr);

    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    bool whole = false;
    for (std::time_t seed = started; seed <= ended && !whole; ++seed) {
        const std::string show = as_on_terminal(expected_show(static_cast<std::uint32_t>(seed)).after_pause,
                                                ScreenCharset::Utf8);
        whole = terminal.output().find(show) != std::string::npos;
    }
    const std::string& screen = terminal.output();
    EXPECT_TRUE(whole) << "the screen holds no whole show of the seconds in which qx ran; it ends with:\n"
                       << screen.substr(screen.size() > 300 ? screen.size() - 300 : 0);
    EXPECT_NE(terminal.file_status_flags() & O_NONBLOCK, 0) << "qx changed the terminal's flags";
    EXPECT_EQ(mode_differences(terminal.modes(), terminal.initial_modes()), "");
}

// A pipe whose writer is still there but has sent nothing is not at its end.
TEST(NonBlockingPipe, ThePauseWaitsForInputOrItsEnd)
{
    const std::string dir = make_temp_dir();
    int input[2];
    ASSERT_EQ(pipe2(input, O_CLOEXEC), 0);
    fcntl(input[0], F_SETFL, fcntl(input[0], F_GETFL) | O_NONBLOCK);
    PtyChild terminal({QX_BINARY}, without_sound_server(dir), PtyOptions{false, input[0]});
    close(input[0]);
    ASSERT_TRUE(terminal.wait_for(title_end, reply_timeout)) << terminal.output();
    terminal.keep_reading(1s);
    EXPECT_EQ(terminal.output().find(announcement), std::string::npos) << "the show started without input";

    close(input[1]);
    EXPECT_TRUE(terminal.wait_for(announcement, reply_timeout)) << "the end of input did not start the show";
    terminal.signal(SIGTERM);
    const int status = terminal.wait_exit(reply_timeout);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
}

struct ClosedDescriptor {
    const char* name;
    int fd;
    const char* redirection; // for sh
    std::string sign;        // on the terminal once qx has its sound
};

void PrintTo(const ClosedDescriptor& closed, std::ostream* os)
{
    *os << closed.name;
}

class ClosedStandardDescriptor : public testing::TestWithParam<ClosedDescriptor> {};

// With a sound server, as users have one: its library opens descriptors
// as the show starts, and would take the lowest free number.
TEST_P(ClosedStandardDescriptor, IsOpenedOnDevNullBeforeAnyLibraryTakesIt)
{
    const ClosedDescriptor& closed = GetParam();
    const std::string dir = make_temp_dir();
    SoundServer server(SoundServerKind::PulseAudio, dir + "/server");
    PtyChild terminal({"/bin/sh", "-c", std::string("exec ") + QX_BINARY + " " + closed.redirection},
                      server.client_environment());
    ASSERT_TRUE(terminal.wait_for(closed.sign, reply_timeout)) << terminal.output();
    EXPECT_EQ(terminal.output().find("qx: "), std::string::npos) << "qx played no sound: " << terminal.output();

    char target[256] = {};
    const std::string link = "/proc/" + std::to_string(terminal.pid()) + "/fd/" + std::to_string(closed.fd);
    ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0) << link;
    EXPECT_STREQ(target, "/dev/null");
    terminal.signal(SIGTERM);
    const int status = terminal.wait_exit(reply_timeout);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
}

INSTANTIATE_TEST_SUITE_P(When, ClosedStandardDescriptor,
                         testing::Values(
                             // No pause: its input is at its end at once.
                             ClosedDescriptor{"StdinClosed", STDIN_FILENO, "<&-", announcement},
                             // The prompt goes to the terminal itself.
                             ClosedDescriptor{"StdoutClosed", STDOUT_FILENO, ">&-", prompt},
                             ClosedDescriptor{"StderrClosed", STDERR_FILENO, "2>&-", prompt}),
                         [](const testing::TestParamInfo<ClosedDescriptor>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
