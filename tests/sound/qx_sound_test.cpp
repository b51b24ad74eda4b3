// The real qx with real sound servers, each of a test's own, recorded at the
// sink: PulseAudio as it comes, PulseAudio whose sink never rewinds,
// PipeWire, and ALSA's default device on a machine without a server (its
// pulse plug-in playing to a sink that never rewinds, as a sound card). What
// the sink plays is the show's melody and its twenty seconds of clicks, tone
// by tone, in time with the text, whether a key comes after a while or at
// once, and after the show was stopped or its terminal held. A server that
// restarts mid-show gets the sound back in step; one that dies for good,
// never answers or is missing leaves the show silent, in time, and qx still
// exits 0.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <csignal>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "terminal/pause_prompt.h"
#include "sound/sound_start_wait.h"
#include "support/command_output.h"
#include "support/heard_show.h"
#include "support/no_sound_server.h"
#include "support/pty_child.h"
#include "support/show_model.h"
#include "support/sound_check.h"
#include "support/sound_server.h"
#include "support/sound_timing.h"
#include "support/terminal_screen.h"
#include "support/test_temp_dir.h"
#include "support/timeouts.h"

using namespace qx_test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

const char credits[] = "Brought to you by the famous QX-Ruva!";
// The text waits for its first sound, which is heard within the output's
// latency at the key: a graph cycle and its delay on PipeWire, what the
// sink holds on PulseAudio, the two periods kept queued on ALSA (about 50 ms
// on these servers); the show's lead against a busy machine is built while
// the first tones play, not waited out. The rest is for a busy machine's
// scheduling.
constexpr double longest_key_to_show = 0.15;
// A server that does not answer as the key comes is waited for a quarter of
// a second (PulseToneOutput's answer_time), no more.
constexpr double longest_key_to_show_unanswered = 0.6;
// The longest a show may wait for a sound server that is still settling.
constexpr double start_wait_seconds = std::chrono::duration<double>(qx::sound_start_wait).count();

double seconds_between(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// qx's environment for a show of `seed` through `server`.
std::vector<std::string> show_environment(const SoundServer& server, std::uint32_t seed)
{
    std::vector<std::string> environment = server.client_environment();
    environment.insert(environment.end(), {std::string("LD_PRELOAD=") + QX_FIXED_TIME_LIBRARY,
                                           "QX_FIXED_TIME=" + std::to_string(seed),
                                           // A sanitized qx accepts a library ahead of its runtime.
                                           "ASAN_OPTIONS=verify_asan_link_order=0"});
    return environment;
}

// Every tone of `seed`'s show in the recording, in order, at its pitch,
// for its length, with the wave running on from tone to tone.
void expect_every_tone_in_place(const std::string& recording_path, std::uint32_t seed)
{
    // About -10 dBFS, far from clipping, and nothing after the last click.
    ShowSound sound;
    sound.peak_dbfs = -10.0;
    sound.ringing_samples = 0;
    expect_show_heard(read_samples(recording_path), expected_show(seed).tones, sound);
}

// On PipeWire, qx speaks PipeWire's own API where it can reach it, and
// otherwise its PulseAudio service; where it finds no server, ALSA's default
// device, whose pulse plug-in names its stream for ALSA.
void expect_played_by_the_right_api(const SoundServer& server)
{
    if (is_alsa(server.kind())) {
        EXPECT_TRUE(server.client_api_of("ALSA Playback").has_value()) << "qx plays no stream through ALSA";
        EXPECT_FALSE(server.client_api_of("show").has_value()) << "qx found the server by itself";
        return;
    }
    if (server.kind() != SoundServerKind::PipeWire && server.kind() != SoundServerKind::PipeWireThroughPulse)
        return;
    const std::optional<std::string> api = server.client_api_of("show");
    ASSERT_TRUE(api.has_value()) << "qx plays no stream";
    EXPECT_EQ(*api, server.kind() == SoundServerKind::PipeWire ? "" : "pipewire-pulse");
}

class QxSound : public testing::TestWithParam<SoundServerKind> {
protected:
    void SetUp() override
    {
        dir_ = make_temp_dir();
        server_ = std::make_unique<SoundServer>(GetParam(), dir_ + "/server");
    }

    std::string dir_;
    std::unique_ptr<SoundServer> server_;
};

// The user's case: the sink settles while the title waits for a key.
TEST_P(QxSound, AKeyAfterAFewSecondsStartsTheShowWithEveryToneInPlaceAndInTime)
{
    const std::uint32_t seed = seed_with_first_tone(109, static_cast<std::uint32_t>(std::time(nullptr)));
    SinkRecorder recorder(*server_, dir_ + "/recording");
    ASSERT_TRUE(server_->wait_until_idle()) << "the sink never rendered a second ahead";
    PtyChild qx({QX_BINARY}, show_environment(*server_, seed));
    ASSERT_TRUE(qx.wait_for(qx::pause_prompt, reply_timeout)) << qx.output();
    qx.keep_reading(3s);
    qx.type(" ");
    const Clock::time_point key = Clock::now();
    expect_played_by_the_right_api(*server_);
    int status = qx.wait_exit(show_timeout);
    const Clock::time_point end = Clock::now();
    recorder.stop();

    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(qx.output().find("qx: "), std::string::npos) << "qx played no sound: " << qx.output().substr(0, 200);
    expect_every_tone_in_place(dir_ + "/recording", seed);
    // The text waits for its sound: it starts as long after the key as the
    // sound is delayed, then keeps the show's time; qx then stays only for
    // the sound the server still holds.
    const double requested = expected_show(seed).total_milliseconds() / 1000.0;
    const std::size_t show_text = qx.output().find("You are elite!");
    ASSERT_NE(show_text, std::string::npos) << qx.output();
    const Clock::time_point first_character = qx.arrival_of(show_text);
    const Clock::time_point last_character = qx.last_output_at();
    EXPECT_GE(seconds_between(key, end), requested);
    std::cout << "key to show: " << seconds_between(key, first_character) << " s\n";
    EXPECT_LE(seconds_between(key, first_character), longest_key_to_show) << "the show began late after the key";
    EXPECT_LE(seconds_between(first_character, last_character), requested * 1.01);
    EXPECT_LE(seconds_between(last_character, end), 1.0) << "qx stayed on after its show";
    expect_letters_with_their_tones(letter_arrivals(qx), recorder, seed);
}

// No one to press a key (stdin at its end): the show starts at once, after
// at most a short wait for a sink that is still settling.
TEST_P(QxSound, WithoutAPauseEveryToneIsHeardAfterABoundedStartWait)
{
    const std::uint32_t seed = seed_with_first_tone(10, static_cast<std::uint32_t>(std::time(nullptr)));
    SinkRecorder recorder(*server_, dir_ + "/recording");
    ASSERT_TRUE(server_->wait_until_idle()) << "the sink never rendered a second ahead";
    const CommandOutput result = command_output({QX_BINARY}, show_environment(*server_, seed));
    recorder.stop();

    ASSERT_TRUE(WIFEXITED(result.exit.status) && WEXITSTATUS(result.exit.status) == 0) << "status " << result.exit.status;
    EXPECT_EQ(result.err, "") << "qx played no sound";
    Show show = expected_show(seed);
    EXPECT_EQ(result.out, show.title + show.after_pause);
    expect_every_tone_in_place(dir_ + "/recording", seed);
    const double requested = show.total_milliseconds() / 1000.0;
    EXPECT_GE(result.exit.wall_time.count(), requested);
    EXPECT_LE(result.exit.wall_time.count(), requested * 1.01 + start_wait_seconds);
}

INSTANTIATE_TEST_SUITE_P(On, QxSound,
                         testing::Values(SoundServerKind::PulseAudio, SoundServerKind::PulseAudioNoRewinds,
                                         SoundServerKind::PipeWire, SoundServerKind::PipeWireThroughPulse,
                                         SoundServerKind::AlsaThroughPulseAudio),
                         [](const testing::TestParamInfo<SoundServerKind>& info) { return name(info.param); });

// qx as a machine with only ALSA's development files builds it (the tests'
// build makes one so): it links no other sound library, and plays the show
// through ALSA's default device.
TEST(QxSoundBuiltWithAlsaOnly, LinksNoOtherSoundLibraryAndPlaysEveryToneThroughAlsa)
{
    const CommandOutput linked = command_output({QX_READELF, "--dynamic", QX_ALSA_ONLY_BINARY});
    ASSERT_NE(linked.out.find("libasound.so"), std::string::npos) << linked.out << linked.err;
    EXPECT_EQ(linked.out.find("libpulse"), std::string::npos) << linked.out;
    EXPECT_EQ(linked.out.find("libpipewire"), std::string::npos) << linked.out;

    const std::string dir = make_temp_dir();
    SoundServer server(SoundServerKind::AlsaThroughPulseAudio, dir + "/server");
    const std::uint32_t seed = static_cast<std::uint32_t>(std::time(nullptr));
    SinkRecorder recorder(server, dir + "/recording");
    ASSERT_TRUE(server.wait_until_idle()) << "the sink never rendered a second ahead";
    const CommandOutput result = command_output({QX_ALSA_ONLY_BINARY}, show_environment(server, seed));
    recorder.stop();

    ASSERT_TRUE(WIFEXITED(result.exit.status) && WEXITSTATUS(result.exit.status) == 0) << "status " << result.exit.status;
    EXPECT_EQ(result.err, "") << "qx played no sound";
    const Show show = expected_show(seed);
    EXPECT_EQ(result.out, show.title + show.after_pause);
    expect_every_tone_in_place(dir + "/recording", seed);
}

// How a show is held up among its clicks, and let go again.
struct HoldUp {
    const char* name;
    const char* hold;    // typed
    const char* release; // typed
    bool needs_job_control;
    SoundServerKind kind;
};

void PrintTo(const HoldUp& hold_up, std::ostream* os)
{
    *os << hold_up.name;
}

// Characters shown on the terminal among `bytes`: UTF-8 continuation bytes
// and the carriage returns the terminal adds are not.
std::size_t characters(const std::string& bytes)
{
    std::size_t count = 0;
    for (char c : bytes) {
        auto byte = static_cast<unsigned char>(c);
        count += (byte & 0xC0) != 0x80 && byte != '\r';
    }
    return count;
}

class QxSoundHeldUp : public testing::TestWithParam<HoldUp> {};

TEST_P(QxSoundHeldUp, GoesOnAtItsPaceAfterwardsWithItsSoundInStep)
{
    const HoldUp& hold_up = GetParam();
    const std::string dir = make_temp_dir();
    SoundServer server(hold_up.kind, dir + "/server");
    const std::uint32_t seed = static_cast<std::uint32_t>(std::time(nullptr));
    std::vector<std::string> environment = show_environment(server, seed);
    // Ctrl-Z needs a job-control shell to stop qx and fg to continue it.
    const std::string shell_prompt = "QX-TEST-SHELL$ ";
    environment.push_back("PS1=" + shell_prompt);
    SinkRecorder recorder(server, dir + "/recording");
    ASSERT_TRUE(server.wait_until_idle()) << "the sink never rendered a second ahead";
    std::unique_ptr<PtyChild> terminal =
        hold_up.needs_job_control
            ? std::make_unique<PtyChild>(std::vector<std::string>{"/bin/bash", "--norc", "--noprofile", "-i"},
                                         environment)
            : std::make_unique<PtyChild>(std::vector<std::string>{QX_BINARY}, environment);
    if (hold_up.needs_job_control) {
        ASSERT_TRUE(terminal->wait_for(shell_prompt, reply_timeout)) << terminal->output();
        terminal->type(std::string(QX_BINARY) + "\r");
    }
    ASSERT_TRUE(terminal->wait_for(qx::pause_prompt, reply_timeout)) << terminal->output();
    terminal->type(" ");
    const Clock::time_point key = Clock::now();
    ASSERT_TRUE(terminal->wait_for(credits, 60s)) << terminal->output();
    terminal->keep_reading(1s);

    terminal->type(hold_up.hold);
    const Clock::time_point held = Clock::now();
    terminal->keep_reading(3s);
    terminal->type(hold_up.release);
    const Clock::time_point released = Clock::now();
    const std::size_t at_release = terminal->output_by(released);
    Clock::time_point end;
    if (hold_up.needs_job_control) {
        ASSERT_TRUE(terminal->wait_for(shell_prompt, 60s, at_release)) << terminal->output().substr(at_release);
        end = Clock::now();
    } else {
        ASSERT_NE(terminal->wait_exit(60s), -1);
        end = Clock::now();
    }
    recorder.stop();

    // No rush to make up for the time lost: in the first 300 ms after the
    // release, about 300 clicks' characters, not thousands.
    const std::string first_moments = terminal->output().substr(
        at_release, terminal->output_by(released + 300ms) - at_release);
    EXPECT_LT(characters(first_moments), 500u) << "a burst of characters after the release";
    // The show lasts its tones and the time it was held, no less (and, as
    // the key came at once, the sink may have had to settle first).
    const double requested = expected_show(seed).total_milliseconds() / 1000.0;
    const double lost = seconds_between(held, released);
    EXPECT_GE(seconds_between(key, end), requested + lost - 0.3);
    EXPECT_LE(seconds_between(key, end), requested * 1.01 + lost + 0.3 + start_wait_seconds);

    // The sound: the melody and the clicks up to the hold, a silence, and
    // the rest of the clicks as one steady tone, in all as long as the show
    // but for the moment the hold cut short.
    std::vector<std::int16_t> recording = read_samples(dir + "/recording");
    auto stretches = audible_stretches(recording, 200 * recording_rate / 1000);
    ASSERT_EQ(stretches.size(), 2u) << "expected the sound before and after the hold";
    const double heard = static_cast<double>(stretches[0].second - stretches[0].first + stretches[1].second
                                             - stretches[1].first) / recording_rate;
    EXPECT_NEAR(heard, requested, requested * 0.01);
    std::vector<Tone> tones = expected_show(seed).tones;
    std::vector<float> wave = expected_wave(tones);
    // Lined up by content: a low first tone rises slowly out of silence, so
    // its first audible sample comes a little after the show's start.
    const long long start = find_show_start(recording, wave);
    ASSERT_GE(start, 0) << "the show was not heard";
    std::string first_wrong = first_wrong_tone(recording, static_cast<std::size_t>(start), tones, wave);
    EXPECT_NE(first_wrong.find("(1000 Hz, 1 ms)"), std::string::npos) << "the melody was not whole: " << first_wrong;
    const std::size_t after = stretches[1].second - stretches[1].first;
    EXPECT_EQ(steady_tone_length(recording, stretches[1].first, after, 1000), after)
        << "the clicks after the hold broke off";
}

INSTANTIATE_TEST_SUITE_P(By, QxSoundHeldUp,
                         testing::Values(HoldUp{"CtrlZThenFg", "\x1a", "fg\r", true, SoundServerKind::PulseAudio},
                                         HoldUp{"CtrlSThenCtrlQ", "\x13", "\x11", false, SoundServerKind::PulseAudio},
                                         // The device runs dry while qx is stopped.
                                         HoldUp{"CtrlZThenFgOnAlsa", "\x1a", "fg\r", true,
                                                SoundServerKind::AlsaThroughPulseAudio}),
                         [](const testing::TestParamInfo<HoldUp>& info) { return std::string(info.param.name); });

// A server that stalls as the key comes is not settling: the text goes on
// at once, and the sound joins it in step when the server wakes.
TEST(QxSoundServerStalls, AtTheKeyTheTextGoesOnAndTheSoundJoinsInStep)
{
    const std::string dir = make_temp_dir();
    SoundServer server(SoundServerKind::PulseAudio, dir + "/server");
    const std::uint32_t seed = static_cast<std::uint32_t>(std::time(nullptr));
    SinkRecorder recorder(server, dir + "/recording");
    ASSERT_TRUE(server.wait_until_idle()) << "the sink never rendered a second ahead";
    PtyChild qx({QX_BINARY}, show_environment(server, seed));
    ASSERT_TRUE(qx.wait_for(qx::pause_prompt, reply_timeout)) << qx.output();
    qx.keep_reading(2s);

    kill(server.pid(), SIGSTOP);
    qx.type(" ");
    const Clock::time_point key = Clock::now();
    const bool went_on = qx.wait_for("starts playing..", 1500ms);
    kill(server.pid(), SIGCONT);
    EXPECT_TRUE(went_on) << "the text waited for the stalled server";
    const int status = qx.wait_exit(90s);
    recorder.stop();

    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(qx.output().find("qx: "), std::string::npos) << qx.output().substr(0, 200);
    const Show show = expected_show(seed);
    EXPECT_NE(qx.output().find(as_on_terminal(show.after_pause, ScreenCharset::Utf8)), std::string::npos)
        << "the screen holds no whole show";
    // The show waits for the server's answer a quarter of a second, no more,
    // then keeps its time.
    const double requested = show.total_milliseconds() / 1000.0;
    const Clock::time_point first_character = qx.arrival_of(qx.output().find("You are elite!"));
    EXPECT_LE(seconds_between(key, first_character), longest_key_to_show_unanswered);
    EXPECT_LE(seconds_between(first_character, qx.last_output_at()), requested * 1.01);
    // The clicks, 20 s of them, heard whole as one steady tone, and the last
    // of them as the last character came: a sound that had not caught up
    // with the text would be off by the time the server stood still.
    std::vector<std::int16_t> recording = read_samples(recorder.path());
    auto stretches = audible_stretches(recording, 200 * recording_rate / 1000);
    ASSERT_FALSE(stretches.empty()) << "nothing was heard";
    const std::size_t last_heard = stretches.back().second;
    const std::size_t clicks = 20000 * recording_rate / 1000;
    // From a little after the clicks begin, clear of the melody's last tone.
    const std::size_t checked = clicks - 10 * recording_rate / 1000;
    ASSERT_GE(last_heard, clicks) << "the clicks were not heard";
    EXPECT_EQ(steady_tone_length(recording, last_heard - checked, checked, 1000), checked)
        << "the clicks were not heard whole";
    const RecordingTimes times(recorder.times_path());
    ASSERT_FALSE(times.empty()) << "the recorder noted no times";
    EXPECT_LT(std::abs(seconds_between(times.heard_at(last_heard), qx.last_output_at())), 0.1)
        << "the sound was not in step with the text at the end";
}

// A sink whose latency grows mid-show, as a card's does when the stream
// moves to headphones that hold more: the letters follow what the sink
// reports within a second, and the sound goes on without a seam.
struct LatencyFollowed {
    const char* name;
    SoundServerKind kind;
    // How far from their tones the letters may be before the change, and a
    // second after it.
    double before_ms;
    double after_ms;
};

void PrintTo(const LatencyFollowed& followed, std::ostream* os)
{
    *os << followed.name;
}

class QxSoundSinkLatencyGrows : public testing::TestWithParam<LatencyFollowed> {};

TEST_P(QxSoundSinkLatencyGrows, TheLettersFollowItWithinASecondAndTheSoundGoesOnWhole)
{
    constexpr auto change_after_key = 3s;
    const std::string dir = make_temp_dir();
    SoundServer server(GetParam().kind, dir + "/server");
    // A melody that goes on for a few seconds after the change.
    auto seed = static_cast<std::uint32_t>(std::time(nullptr));
    while (expected_show(seed).melody_milliseconds() < 8000)
        ++seed;
    GrowingLatencySink sink(server, dir + "/recording");
    PtyChild qx({QX_BINARY}, show_environment(server, seed));
    ASSERT_TRUE(qx.wait_for(qx::pause_prompt, reply_timeout)) << qx.output();
    qx.keep_reading(2s);
    qx.type(" ");
    qx.keep_reading(change_after_key);
    const Clock::time_point change = Clock::now();
    sink.grow_latency();
    const int status = qx.wait_exit(show_timeout);
    sink.stop();

    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(qx.output().find("qx: "), std::string::npos) << qx.output().substr(0, 200);
    expect_every_tone_in_place(sink.path(), seed);
    const std::vector<double> offsets = letters_after_their_tones(letter_arrivals(qx), sink, seed);
    if (offsets.empty())
        return;
    const std::vector<SteadyTime> arrivals = letter_arrivals(qx);
    std::vector<double> before, after;
    for (std::size_t i = 0; i < melody_tones; ++i) {
        if (arrivals[i] < change)
            before.push_back(offsets[i]);
        else if (arrivals[i] > change + GrowingLatencySink::latency_step + 1s)
            after.push_back(offsets[i]);
    }
    std::cout << "letter to tone: median " << median(before) << " ms before the change, " << median(after)
              << " ms a second after it\n";
    ASSERT_GE(before.size(), 10u);
    ASSERT_GE(after.size(), 10u);
    EXPECT_LE(std::abs(median(before)), GetParam().before_ms) << "before the sink's latency grew";
    EXPECT_LE(std::abs(median(after)), GetParam().after_ms) << "a second after the sink's latency grew";
}

INSTANTIATE_TEST_SUITE_P(
    On, QxSoundSinkLatencyGrows,
    testing::Values(
        // Each cycle says when it is heard.
        LatencyFollowed{"PipeWire", SoundServerKind::PipeWire, 10.0, 10.0},
        // The server's answers, asked for twice a second, each put the
        // stream up to a graph cycle (21 ms) early: the latest of those
        // kept counts, and of those since the change, only one or two.
        LatencyFollowed{"PipeWireThroughPulse", SoundServerKind::PipeWireThroughPulse, 25.0, 25.0},
        // The device's delay, as ALSA's pulse plug-in reads it from the
        // same answers. Before the change the letters keep what the delay
        // was off by as the buffer filled at the start, as much as a graph
        // cycle and ToneTrack::latency_tolerance late; the latency found
        // after the change places them afresh.
        LatencyFollowed{"AlsaThroughPipeWire", SoundServerKind::AlsaThroughPipeWire, 40.0, 25.0}),
    [](const testing::TestParamInfo<LatencyFollowed>& info) { return std::string(info.param.name); });

// A server restarted mid-show, as an update, a mended headset or a reset of
// the session's audio restarts it: the sound comes back within a second of
// the server, every tone from its return on in place, the letters with
// their tones a second after it, the show as long as its tones; after it,
// one line says that the sound was lost and came back.
class QxSoundServerRestarts : public testing::TestWithParam<SoundServerKind> {};

TEST_P(QxSoundServerRestarts, TheSoundComesBackInStepWithinASecondOfItsReturn)
{
    const std::string dir = make_temp_dir();
    SoundServer server(GetParam(), dir + "/server");
    // A melody that goes on for a few seconds after the server is back, so
    // that the sound after it is found by its tones.
    auto seed = static_cast<std::uint32_t>(std::time(nullptr));
    while (expected_show(seed).melody_milliseconds() < 12000)
        ++seed;
    SCOPED_TRACE("the show of seed " + std::to_string(seed));
    const Show show = expected_show(seed);
    auto before = std::make_unique<SinkRecorder>(server, dir + "/before");
    ASSERT_TRUE(server.wait_until_idle()) << "the sink never rendered a second ahead";
    PtyChild qx({QX_BINARY}, show_environment(server, seed));
    ASSERT_TRUE(qx.wait_for(qx::pause_prompt, reply_timeout)) << qx.output();
    qx.keep_reading(2s);
    qx.type(" ");
    const Clock::time_point key = Clock::now();
    qx.keep_reading(2s);
    // It goes at once, as a server that crashed does, and is started again
    // a moment later.
    const Clock::time_point stopping = Clock::now();
    for (pid_t pid : server.pids())
        kill(pid, SIGKILL);
    before->stop();
    qx.keep_reading(500ms);
    server.start();
    const Clock::time_point back = Clock::now();
    std::cout << "the server stopped " << seconds_between(key, stopping) << " s after the key, and was back after "
              << seconds_between(stopping, back) << " s\n";
    SinkRecorder after(server, dir + "/after");
    const int status = qx.wait_exit(show_timeout);
    after.stop();

    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    const std::string output = qx.output();
    const std::size_t first_text = output.find("You are elite!");
    const std::size_t line = output.find("qx: the sound was lost ");
    ASSERT_NE(first_text, std::string::npos) << output.substr(0, 300);
    ASSERT_NE(line, std::string::npos) << "no line says the sound was lost";
    EXPECT_NE(output.find(" and came back ", line), std::string::npos) << output.substr(line);
    EXPECT_EQ(output.find("qx: "), line) << "more than one line of qx's";
    EXPECT_GT(line, output.find("Brought to you by")) << "the line came inside the show";
    const double requested = show.total_milliseconds() / 1000.0;
    EXPECT_LE(seconds_between(qx.arrival_of(first_text), qx.arrival_of(line)), requested * 1.01);

    expect_sound_back_in_step(*before, after, back, show.tones, letter_arrivals(qx));
}

// PulseAudio's null sink as it comes is left out: restarted mid-show, what
// its monitor records of a new stream's sound and when the server reports
// it heard disagree by more than half a second (docs/sound.md).
INSTANTIATE_TEST_SUITE_P(On, QxSoundServerRestarts,
                         testing::Values(SoundServerKind::PulseAudioNoRewinds, SoundServerKind::PipeWire,
                                         SoundServerKind::PipeWireThroughPulse, SoundServerKind::AlsaThroughPulseAudio),
                         [](const testing::TestParamInfo<SoundServerKind>& info) { return name(info.param); });

// Checks that the run played a whole show to the end, for at least as long
// as its tones.
void expect_whole_show(const CommandOutput& show)
{
    EXPECT_TRUE(WIFEXITED(show.exit.status) && WEXITSTATUS(show.exit.status) == 0) << "status " << show.exit.status;
    long long seed = find_seed(show.out, static_cast<std::uint32_t>(show.exit.started_at),
                               static_cast<std::uint32_t>(show.exit.ended_at));
    ASSERT_NE(seed, -1) << "the output is no show of the seconds in which qx ran";
    const double requested = expected_show(static_cast<std::uint32_t>(seed)).total_milliseconds() / 1000.0;
    EXPECT_GE(show.exit.wall_time.count(), requested);
    EXPECT_LE(show.exit.wall_time.count(), requested * 1.01 + start_wait_seconds);
}

struct ServerDeath {
    const char* name;
    SoundServerKind kind;
    bool in_the_melody; // otherwise among the clicks
};

void PrintTo(const ServerDeath& death, std::ostream* os)
{
    *os << death.name;
}

class QxSoundServerDies : public testing::TestWithParam<ServerDeath> {};

TEST_P(QxSoundServerDies, TheShowGoesOnSilentlyInTimeAndExitsZero)
{
    std::string dir = make_temp_dir();
    SoundServer server(GetParam().kind, dir + "/server");
    // The show's seed is the time at which it starts: now or a second later.
    auto now = static_cast<std::uint32_t>(std::time(nullptr));
    std::chrono::milliseconds kill_after =
        GetParam().in_the_melody
            ? 1000ms // every melody lasts 2 s or more
            : std::chrono::milliseconds(
                  std::max(expected_show(now).melody_milliseconds(), expected_show(now + 1).melody_milliseconds())
                  + 3000);

    CommandOutput show;
    std::thread runner([&] { show = command_output({QX_BINARY}, server.client_environment()); });
    std::this_thread::sleep_for(kill_after);
    kill(server.kind() == SoundServerKind::PipeWire ? server.daemon_pid() : server.pid(), SIGKILL);
    runner.join();

    // It had sound (or it would have said so at the start), lost it, and
    // says so in one line after the show.
    const std::string lost = "qx: the sound was lost ";
    const std::string not_back = " and did not come back\n";
    EXPECT_EQ(show.err.compare(0, lost.size(), lost), 0) << show.err;
    ASSERT_GE(show.err.size(), not_back.size()) << show.err;
    EXPECT_EQ(show.err.compare(show.err.size() - not_back.size(), not_back.size(), not_back), 0) << show.err;
    EXPECT_EQ(show.err.find('\n'), show.err.size() - 1) << "more than one line: " << show.err;
    expect_whole_show(show);
}

INSTANTIATE_TEST_SUITE_P(When, QxSoundServerDies,
                         testing::Values(ServerDeath{"InTheMelody", SoundServerKind::PulseAudioNoRewinds, true},
                                         ServerDeath{"AmongTheClicks", SoundServerKind::PulseAudioNoRewinds, false},
                                         ServerDeath{"PipeWireAmongTheClicks", SoundServerKind::PipeWire, false},
                                         ServerDeath{"AlsaDeviceAmongTheClicks", SoundServerKind::AlsaThroughPulseAudio,
                                                     false}),
                         [](const testing::TestParamInfo<ServerDeath>& info) { return std::string(info.param.name); });

// Where no output plays, qx says so in one line and plays the show
// silently, in time.
struct NoOutput {
    const char* name;
    // The settings, given the test's directory and the path of a socket that
    // takes connections and never says a word.
    std::vector<std::string> (*environment)(const std::string& dir, const std::string& mute_socket);
    const char* line;
};

void PrintTo(const NoOutput& no_output, std::ostream* os)
{
    *os << no_output.name;
}

class QxSoundWithoutOutput : public testing::TestWithParam<NoOutput> {};

TEST_P(QxSoundWithoutOutput, SaysSoInOneLineAndPlaysSilentlyInTime)
{
    std::string dir = make_temp_dir();
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::string path = dir + "/mute";
    ASSERT_LT(path.size(), sizeof address.sun_path);
    path.copy(address.sun_path, path.size());
    int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 8), 0);

    CommandOutput show = command_output({QX_BINARY}, GetParam().environment(dir, path));
    close(listener);

    std::string line = GetParam().line;
    const std::string mute = "{mute}";
    if (const std::size_t at = line.find(mute); at != std::string::npos)
        line.replace(at, mute.size(), path);
    const std::string no_server = "{no-server}";
    if (const std::size_t at = line.find(no_server); at != std::string::npos)
        line.replace(at, no_server.size(), dir + "/no-server");
    EXPECT_EQ(show.err, line);
    expect_whole_show(show);
}

INSTANTIATE_TEST_SUITE_P(
    When, QxSoundWithoutOutput,
    testing::Values(
        // ALSA's configuration sends its default device to the same server
        // when it runs, and ALSA waits for its answer for ever.
        NoOutput{"AServerNeverAnswers",
                 [](const std::string& dir, const std::string& mute) {
                     return std::vector<std::string>{"PULSE_SERVER=unix:" + mute, no_pipewire_server(dir)};
                 },
                 "qx: no sound output (PulseAudio at unix:{mute}: Timeout; ALSA default: did not open within 0.5 s); the "
                 "show plays silently\n"},
        NoOutput{"NoServerAndTheAlsaDeviceIsMissing",
                 [](const std::string& dir, const std::string&) {
                     std::filesystem::create_directories(dir + "/home");
                     std::ofstream(dir + "/home/.asoundrc") << "pcm.!default {\n"
                                                            << "    type plug\n"
                                                            << "    slave.pcm \"qx_missing\"\n"
                                                            << "}\n";
                     return no_sound_server(dir, {"HOME=" + dir + "/home", "XDG_CONFIG_HOME=" + dir + "/home/.config"});
                 },
                 "qx: no sound output (PulseAudio at unix:{no-server}: Connection refused; ALSA default: No such file "
                 "or directory: Unknown PCM qx_missing); the show plays silently\n"}),
    [](const testing::TestParamInfo<NoOutput>& info) { return std::string(info.param.name); });

}  // namespace
