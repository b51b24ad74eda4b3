// The manual page, qx(6), as man renders it at 80 columns: without a single
// warning, in the plain C locale and in a UTF-8 one, and saying what the
// program does.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "terminal/pause_prompt.h"
#include "support/command_output.h"
#include "support/file_text.h"
#include "support/no_sound_server.h"
#include "support/pty_child.h"
#include "support/test_temp_dir.h"
#include "support/timeouts.h"

using namespace qx_test;

namespace {

class ManPage : public testing::TestWithParam<const char*> {};

TEST_P(ManPage, RendersWithoutWarnings)
{
    std::vector<std::string> argv = {QX_MAN, "--warnings", "-l", QX_MAN_PAGE};
    CommandOutput man = command_output(argv, {"MANWIDTH=80", std::string("LC_ALL=") + GetParam()});
    ASSERT_TRUE(man.succeeded()) << describe(argv, man);
    EXPECT_EQ(man.err, "");
    // The header, and the footer with the version the page was made for.
    EXPECT_EQ(man.out.rfind("QX(6)", 0), 0u) << man.out.substr(0, 200);
    EXPECT_NE(man.out.find("qx " QX_VERSION), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Locales, ManPage, testing::Values("C", "C.UTF-8"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param) == "C" ? "CLocale" : "Utf8Locale";
                         });

bool is_heading(const std::string& line)
{
    // A heading starts its line; a subheading has three spaces before it,
    // the text seven.
    const std::size_t indent = line.find_first_not_of(' ');
    return indent != std::string::npos && indent < 7;
}

// The page's text under `heading`, up to the next heading, its lines joined
// and its spaces single.
std::string section(const std::string& page, const std::string& heading)
{
    std::istringstream lines(page);
    std::string line, text;
    bool inside = false;
    while (std::getline(lines, line)) {
        if (is_heading(line)) {
            if (inside)
                break;
            inside = line == heading;
            continue;
        }
        if (!inside)
            continue;
        for (const char c : line + " ") {
            if (c != ' ' || (!text.empty() && text.back() != ' '))
                text += c;
        }
    }
    return text;
}

// Where the pause's prompt goes and what qx exits with, as the program does
// it, against what the page says.
TEST(ManPage, SaysWhatTheProgramDoes)
{
    const std::string dir = make_temp_dir();
    const std::string prompt = qx::pause_prompt;
    PtyChild qx({"/bin/sh", "-c", "exec \"$0\" >\"$1/out\" 2>\"$1/err\"", QX_BINARY, dir},
                without_sound_server(dir, {"LC_ALL=C.UTF-8"}));
    ASSERT_TRUE(qx.wait_for(prompt, reply_timeout)) << qx.output();
    qx.type(" ");
    const int status = qx.wait_exit(show_timeout);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    std::string where = "the terminal";
    if (read_file(dir + "/out").find(prompt) != std::string::npos)
        where = "standard output";
    else if (read_file(dir + "/err").find(prompt) != std::string::npos)
        where = "standard error";

    std::vector<std::string> argv = {QX_MAN, "-l", QX_MAN_PAGE};
    // Its words whole, not hyphenated at the ends of lines.
    CommandOutput man = command_output(argv, {"MANWIDTH=80", "LC_ALL=C", "MANROFFOPT=-rHY=0"});
    ASSERT_TRUE(man.succeeded()) << describe(argv, man);
    const std::string pause = section(man.out, "   The pause");
    ASSERT_NE(pause.find("continue . . . "), std::string::npos) << man.out;
    for (const std::string destination : {"the terminal", "standard output", "standard error"})
        EXPECT_EQ(pause.find(" to " + destination) != std::string::npos, destination == where)
            << "the prompt goes to " << where << "; the page says: " << pause;
    const std::string exit_status = section(man.out, "EXIT STATUS");
    EXPECT_EQ(exit_status.rfind(std::to_string(WEXITSTATUS(status)) + " after a show", 0), 0u)
        << "qx exited with " << WEXITSTATUS(status) << "; the page says: " << exit_status;
}

}  // namespace
