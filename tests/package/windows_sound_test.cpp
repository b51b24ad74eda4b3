// The Windows program under Wine on a pseudo-terminal, as a user runs it in
// a console: Wine's audio driver plays to a sound server of the test's own
// as Windows' audio engine plays to a device, and Wine's console passes
// what the program writes on to the terminal, in its character set. The
// show is heard through the session's device for its whole length, and
// every byte that would act as a console command is shown as its code page
// 437 picture; each letter of the melody reaches the terminal as its tone is
// heard.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <iostream>
#include <memory>
#include <chrono>
#include <ctime>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/heard_show.h"
#include "support/pty_child.h"
#include "support/show_model.h"
#include "support/sound_check.h"
#include "support/sound_server.h"
#include "support/test_temp_dir.h"
#include "support/wine_console.h"
#include "terminal/terminal_glyphs.h"

using namespace qx_test;

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// No show is quiet for longer than this, in ms, from its first tone to its last
// (a pitch of 10 Hz is near nought for about half a millisecond).
constexpr std::size_t longest_quiet_in_show_ms = 100;
// How far the show's sound may be longer or shorter than its tones: a
// dropout or two of Wine's own (see docs/testing.md), not a tone's length.
constexpr double show_length_tolerance = 0.05;

// The pictures of the bytes below 32 and of 127 that `text` holds, each
// once. (Wine's console redraws a line now and then: how often each is seen
// says nothing.)
std::set<std::string_view> pictures_in(const std::string& text, const qx::TerminalGlyphs& glyphs)
{
    std::set<std::string_view> found;
    for (int byte = 0; byte < 128; ++byte) {
        const std::string_view glyph = glyphs[static_cast<unsigned char>(byte)];
        if (glyph.size() > 1 && text.find(glyph) != std::string::npos)
            found.insert(glyph);
    }
    return found;
}

// The pictures of the bytes of `after_pause` that are shown as pictures.
std::set<std::string_view> pictures_of(const std::string& after_pause, const qx::TerminalGlyphs& glyphs)
{
    std::set<std::string_view> pictures;
    for (unsigned char byte : after_pause)
        if (glyphs[byte].size() > 1)
            pictures.insert(glyphs[byte]);
    return pictures;
}

class WindowsShowUnderWine : public testing::TestWithParam<SoundServerKind> {};

TEST_P(WindowsShowUnderWine, IsHeardThroughTheSessionsDeviceWithEachLetterAndShowsEveryControlByteAsItsPicture)
{
    ASSERT_EQ(access(QX_WINDOWS_BINARY, X_OK), 0) << QX_WINDOWS_BINARY << " is missing: `make windows` builds it";
    const std::string dir = make_temp_dir();
    SoundServer server(GetParam(), dir + "/server");
    SinkRecorder recorder(server, dir + "/recording");
    std::vector<std::string> environment = server.client_environment();
    // A UTF-8 terminal, which Wine's console writes the pictures to.
    environment.push_back("LC_ALL=C.UTF-8");
    const std::time_t started = std::time(nullptr);
    PtyChild show({QX_WINE, QX_WINDOWS_BINARY}, environment);
    ASSERT_TRUE(show.wait_for(wine_console_prompt, wine_prompt_timeout)) << show.output();
    const std::time_t prompted = std::time(nullptr);
    // The key a moment after the prompt, as a user presses it.
    show.keep_reading(milliseconds(1000));
    show.type("x");
    const int status = show.wait_exit(milliseconds(seconds(120)));
    recorder.stop();
    std::ofstream(dir + "/terminal", std::ios::binary) << show.output();
    SCOPED_TRACE("what the show played and showed is in " + dir);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;

    // The show of the second it started in, told by the first of its
    // clicks' characters.
    const ShownText shown = without_console_sequences(show.output());
    const qx::TerminalGlyphs glyphs(qx::TerminalCharset::Utf8);
    const long long seed = seed_shown(shown.text, started, prompted, glyphs);
    ASSERT_NE(seed, -1) << "the terminal shows no show of the " << prompted - started + 1
                        << " seconds before its prompt";
    // Its sound: the show's whole length of it, at about -10 dBFS as on
    // Linux, from the session's device (no word of Beep).
    EXPECT_EQ(show.output().find("qx: no sound device"), std::string::npos);
    const std::vector<std::int16_t> recording = read_samples(recorder.path());
    expect_peak_near(peak(recording, 0, recording.size()), -10.0);
    const auto heard = audible_stretches(recording, longest_quiet_in_show_ms * (recording_rate / 1000));
    ASSERT_EQ(heard.size(), 1u) << "the show's sound broke off";
    const double heard_seconds = static_cast<double>(heard[0].second - heard[0].first) / recording_rate;
    const double requested = expected_show(static_cast<std::uint32_t>(seed)).total_milliseconds() / 1000.0;
    EXPECT_NEAR(heard_seconds, requested, show_length_tolerance);
    // Each letter of the melody as its tone is heard, as on Linux.
    expect_letters_with_their_tones(letter_arrivals_under_wine(show), recorder, static_cast<std::uint32_t>(seed));

    // Raw on the terminal: the five bytes that act on a console as on a
    // terminal (bell, backspace, tab, line feed, carriage return), nothing
    // else below 32; every other control byte of the show as its picture.
    for (std::size_t at = 0; at < shown.text.size(); ++at) {
        const unsigned char byte = static_cast<unsigned char>(shown.text[at]);
        ASSERT_TRUE(byte >= 32 || byte == '\a' || byte == '\b' || byte == '\t' || byte == '\n' || byte == '\r')
            << "byte " << static_cast<int>(byte) << " reached the terminal raw at " << shown.offsets[at];
    }
    EXPECT_EQ(pictures_in(shown.text, glyphs), pictures_of(expected_show(static_cast<std::uint32_t>(seed)).after_pause, glyphs));
}

// The server restarted mid-show, as it restarts under a desktop: the device
// the program played to goes with it, and the program opens the session's
// device again once the server is back, its sound in step with its text;
// after the show, one line says the sound was lost and came back.
class WindowsShowUnderWineServerRestarts : public testing::TestWithParam<SoundServerKind> {};

TEST_P(WindowsShowUnderWineServerRestarts, TheSoundComesBackInStepWithinASecondOfItsReturn)
{
    ASSERT_EQ(access(QX_WINDOWS_BINARY, X_OK), 0) << QX_WINDOWS_BINARY << " is missing: `make windows` builds it";
    const std::string dir = make_temp_dir();
    SoundServer server(GetParam(), dir + "/server");
    auto before = std::make_unique<SinkRecorder>(server, dir + "/before");
    std::vector<std::string> environment = server.client_environment();
    environment.push_back("LC_ALL=C.UTF-8");
    const std::time_t started = std::time(nullptr);
    PtyChild show({QX_WINE, QX_WINDOWS_BINARY}, environment);
    ASSERT_TRUE(show.wait_for(wine_console_prompt, wine_prompt_timeout)) << show.output();
    const std::time_t prompted = std::time(nullptr);
    show.keep_reading(milliseconds(1000));
    show.type("x");
    show.keep_reading(milliseconds(2000));
    for (pid_t pid : server.pids())
        kill(pid, SIGKILL);
    before->stop();
    show.keep_reading(milliseconds(500));
    server.start();
    const auto back = std::chrono::steady_clock::now();
    SinkRecorder after(server, dir + "/after");
    const int status = show.wait_exit(milliseconds(seconds(120)));
    after.stop();
    std::ofstream(dir + "/terminal", std::ios::binary) << show.output();
    SCOPED_TRACE("what the show played and showed is in " + dir);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;

    const ShownText shown = without_console_sequences(show.output());
    const qx::TerminalGlyphs glyphs(qx::TerminalCharset::Utf8);
    const long long seed = seed_shown(shown.text, started, prompted, glyphs);
    ASSERT_NE(seed, -1) << "the terminal shows no show of the seconds before its prompt";
    const Show expected = expected_show(static_cast<std::uint32_t>(seed));
    // Wine's console moves its cursor over a run of blanks rather than
    // writing them, and wraps the line: it is looked for without its blanks
    // and line ends.
    std::string unspaced = shown.text;
    unspaced.erase(std::remove_if(unspaced.begin(), unspaced.end(), [](char c) { return c == ' ' || c == '\r' || c == '\n'; }),
                   unspaced.end());
    const std::size_t line = unspaced.find("qx:thesoundwaslost");
    ASSERT_NE(line, std::string::npos) << "no line says the sound was lost";
    EXPECT_NE(unspaced.find("andcameback", line), std::string::npos) << unspaced.substr(line);

    expect_sound_back_in_step(*before, after, back, expected.tones, letter_arrivals_under_wine(show));
}

INSTANTIATE_TEST_SUITE_P(Through, WindowsShowUnderWineServerRestarts,
                         testing::Values(SoundServerKind::PulseAudioNoRewinds),
                         [](const testing::TestParamInfo<SoundServerKind>& info) { return name(info.param); });

// Wine's audio driver reaches the server as a PulseAudio client. (Its
// clock runs on from the performance counter between its own cycles, and
// its stream to the server drops out for a few milliseconds now and then:
// see docs/testing.md.)
INSTANTIATE_TEST_SUITE_P(Through, WindowsShowUnderWine, testing::Values(SoundServerKind::PulseAudioNoRewinds),
                         [](const testing::TestParamInfo<SoundServerKind>& info) { return name(info.param); });

}  // namespace
