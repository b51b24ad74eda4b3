// The real qx's command line, as the platform's programs take theirs:
// --help (-h) and --version answered on standard output with status 0;
// an unknown option or an argument answered with the usage on standard
// error and status 2; none of them plays the show.
#include <gtest/gtest.h>

#include <string>
#include <sys/wait.h>
#include <vector>

#include "support/command_output.h"

using namespace qx_test;

namespace {

CommandOutput qx_with(const std::vector<std::string>& arguments)
{
    // The program's path comes first, as argv[0], and the case's arguments follow in their order.
    std::vector<std::string> argv = {QX_BINARY};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return command_output(argv);
}

int exit_status(const CommandOutput& run)
{
    // A run that a signal ended has no exit status; -1 equals neither 0 nor 2, so such a run fails
    // both tests here.
    return WIFEXITED(run.exit.status) ? WEXITSTATUS(run.exit.status) : -1;
}

const std::string usage_start = "Usage: qx [--help | --version]\n";

// Needs at least one argument, since the test reads arguments[0] unchecked to tell the version
// from the help.
struct Question {
    const char* name;
    std::vector<std::string> arguments;
};

// GoogleTest finds this by the argument's type and prints the case's name in a failure instead of
// the struct's bytes.
void PrintTo(const Question& question, std::ostream* os)
{
    *os << question.name;
}

class CommandLineQuestion : public testing::TestWithParam<Question> {};

TEST_P(CommandLineQuestion, IsAnsweredOnStandardOutputWithoutAShow)
{
    const CommandOutput run = qx_with(GetParam().arguments);
    EXPECT_EQ(exit_status(run), 0);
    EXPECT_EQ(run.err, "");
    if (GetParam().arguments[0] == "--version") {
        // The three pieces join at compile time, so QX_VERSION has to be a string literal.
        EXPECT_EQ(run.out, "qx " QX_VERSION "\n");
        return;
    }
    // Searching backwards from position 0 can match only at the very start, so 0 means the output
    // begins with the usage, and text before it fails.
    EXPECT_EQ(run.out.rfind(usage_start, 0), 0u) << run.out;
    EXPECT_NE(run.out.find("--version"), std::string::npos) << run.out;
}

INSTANTIATE_TEST_SUITE_P(For, CommandLineQuestion,
                         testing::Values(Question{"Help", {"--help"}}, Question{"ShortHelp", {"-h"}},
                                         Question{"Version", {"--version"}}),
                         [](const testing::TestParamInfo<Question>& info) { return std::string(info.param.name); });

struct Refused {
    const char* name;
    std::vector<std::string> arguments;
    // Held without the "qx: " prefix and the newline, which the test adds.
    const char* complaint; // the first line on standard error
};

void PrintTo(const Refused& refused, std::ostream* os)
{
    *os << refused.name;
}

class CommandLineRefused : public testing::TestWithParam<Refused> {};

TEST_P(CommandLineRefused, GetsTheUsageOnStandardErrorAndStatusTwo)
{
    // Taken from the program itself, so the usage after a refusal must equal the answer to --help
    // byte for byte, and a reworded usage needs no change here.
    const std::string help = qx_with({"--help"}).out;
    const CommandOutput run = qx_with(GetParam().arguments);
    EXPECT_EQ(exit_status(run), 2);
    EXPECT_EQ(run.out, "") << "no show, no title";
    // For --hlep this is "qx: unknown option '--hlep'", a newline and the whole help, with nothing
    // before, between or after.
    EXPECT_EQ(run.err, std::string("qx: ") + GetParam().complaint + "\n" + help);
}

// "--version now" shows that a valid option does not excuse what follows it: standard output must
// stay empty, without even the version.
INSTANTIATE_TEST_SUITE_P(
    For, CommandLineRefused,
    testing::Values(Refused{"AnUnknownOption", {"--hlep"}, "unknown option '--hlep'"},
                    Refused{"AnUnknownShortOption", {"-x"}, "unknown option '-x'"},
                    Refused{"AnArgument", {"show"}, "unexpected argument 'show'"},
                    Refused{"AnArgumentAfterAQuestion", {"--version", "now"}, "unexpected argument 'now'"},
                    Refused{"AnArgumentAfterTheEndOfOptions", {"--", "show"}, "unexpected argument 'show'"}),
    [](const testing::TestParamInfo<Refused>& info) { return std::string(info.param.name); });

}  // namespace
