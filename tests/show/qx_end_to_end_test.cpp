// The real qx, start to finish, without a terminal: the whole show goes to a
// file, a closed pipe or a full disk, and qx always plays it to the end. A
// file gets the show's exact bytes in every locale: glyphs are for terminals.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include "support/child_process.h"
#include "support/file_text.h"
#include "support/no_sound_server.h"
#include "support/show_model.h"
#include "support/test_temp_dir.h"

using namespace qx_test;

namespace {

struct EndToEndCase {
    const char* name;
    Input input;
    Output output;
    std::vector<std::string> arguments;
    const char* locale; // LC_ALL
};

void PrintTo(const EndToEndCase& c, std::ostream* os)
{
    *os << c.name;
}


class QxEndToEnd : public testing::TestWithParam<EndToEndCase> {};

TEST_P(QxEndToEnd, PlaysTheWholeShowAndExitsZero)
{
    const EndToEndCase& c = GetParam();
    std::string dir = make_temp_dir();
    ChildRun run;
    run.argv = {QX_BINARY};
    run.argv.insert(run.argv.end(), c.arguments.begin(), c.arguments.end());
    // No sound server: the show plays silently, in time.
    run.environment = without_sound_server(dir, {std::string("LC_ALL=") + c.locale});
    run.input = c.input;
    run.output = c.output;
    run.stdout_path = dir + "/out";
    run.stderr_path = dir + "/err";
    const ChildExit result = run_child(run);

    ASSERT_TRUE(WIFEXITED(result.status)) << "status " << result.status;
    EXPECT_EQ(WEXITSTATUS(result.status), 0);
    // Without a terminal there is no prompt, and nothing but notices before
    // the show goes to stderr.
    std::string errors = read_file(dir + "/err");
    EXPECT_EQ(errors.find("Press any key"), std::string::npos) << errors;
    // The missing sound server is said once, before the show.
    EXPECT_EQ(errors, without_sound_server_line(dir));

    if (c.output == Output::File) {
        std::string output = read_file(dir + "/out");
        long long seed = find_seed(output, static_cast<std::uint32_t>(result.started_at),
                                   static_cast<std::uint32_t>(result.ended_at));
        ASSERT_NE(seed, -1) << "the output is no show of the seconds in which qx ran";
        // Tones pace the show: it cannot end before they have all been played.
        EXPECT_GE(result.wall_time.count() * 1000, expected_show(static_cast<std::uint32_t>(seed)).total_milliseconds());
    } else {
        // At least 200 melody tones of 10 ms and 20000 clicks of 1 ms.
        EXPECT_GE(result.wall_time.count(), 22.0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, QxEndToEnd,
    testing::Values(EndToEndCase{"StdinAtEndToFile", Input::DevNull, Output::File, {}, "C"},
                    EndToEndCase{"StdinAtEndToFileInUtf8", Input::DevNull, Output::File, {}, "C.UTF-8"},
                    // The end of options, with nothing after it: the show.
                    EndToEndCase{"StdinClosedToFileAfterTheEndOfOptions", Input::Closed, Output::File, {"--"}, "C"},
                    EndToEndCase{"ToClosedPipe", Input::DevNull, Output::ClosedPipe, {}, "C"},
                    EndToEndCase{"ToFullDisk", Input::DevNull, Output::DevFull, {}, "C"}),
    [](const testing::TestParamInfo<EndToEndCase>& info) { return std::string(info.param.name); });

}  // namespace
