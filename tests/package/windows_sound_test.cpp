// The Windows program's sound under Wine, whose audio driver plays to a
// sound server of the test's own as Windows' audio engine plays to a
// device: the show's every tone in place, through the session's default
// device.
#include <gtest/gtest.h>

#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "support/command_output.h"
#include "support/heard_show.h"
#include "support/show_model.h"
#include "support/show_under_wine.h"
#include "support/sound_check.h"
#include "support/sound_server.h"
#include "support/test_temp_dir.h"

using namespace qx_test;

namespace {

class WindowsShowUnderWine : public testing::TestWithParam<SoundServerKind> {};

TEST_P(WindowsShowUnderWine, PlaysEveryToneThroughTheSessionsAudioDevice)
{
    ASSERT_EQ(access(QX_WINDOWS_BINARY, X_OK), 0) << QX_WINDOWS_BINARY << " is missing: `make windows` builds it";
    const std::string dir = make_temp_dir();
    SoundServer server(GetParam(), dir + "/server");
    SinkRecorder recorder(server, dir + "/recording");
    // Standard input at its end: no key for the pause, which goes on at once.
    const CommandOutput show = command_output({QX_WINE, QX_WINDOWS_BINARY}, server.client_environment());
    recorder.stop();
    SCOPED_TRACE("what the show played is in " + dir);

    ASSERT_TRUE(WIFEXITED(show.exit.status) && WEXITSTATUS(show.exit.status) == 0)
        << "status " << show.exit.status << "\n" << show.err;
    EXPECT_EQ(show.err.find("qx:"), std::string::npos) << show.err;
    const long long seed = seed_of_wine_show(show);
    ASSERT_NE(seed, -1);
    // About -10 dBFS, as on Linux, and nothing after the last click.
    ShowSound sound;
    sound.peak_dbfs = -10.0;
    sound.ringing_samples = 0;
    expect_show_heard(read_samples(recorder.path()), expected_show(static_cast<std::uint32_t>(seed)).tones, sound);
    // The show lasts as long as its tones, give or take the sound's start.
    const double requested = expected_show(static_cast<std::uint32_t>(seed)).total_milliseconds() / 1000.0;
    EXPECT_GE(show.exit.wall_time.count(), requested);
}

// Wine's audio driver reaches the server as a PulseAudio client, its clock
// run on from the performance counter between its own cycles. It keeps
// the show whole on PulseAudio's null sink with norewinds=1; on the sink as
// it comes and on PipeWire's PulseAudio service it loses sound of its own
// (see docs/testing.md).
INSTANTIATE_TEST_SUITE_P(Through, WindowsShowUnderWine, testing::Values(SoundServerKind::PulseAudioNoRewinds),
                         [](const testing::TestParamInfo<SoundServerKind>& info) { return name(info.param); });

}  // namespace
