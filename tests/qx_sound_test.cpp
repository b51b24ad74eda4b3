// The real qx with a real PulseAudio server. What reaches the server's sink is
// the show's melody and its twenty seconds of clicks, sample for sample; a
// server that dies mid-show or never answers leaves the rest of the show
// silent, in time, and qx still exits 0.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "support/background_process.h"
#include "support/child_process.h"
#include "support/pulse_server.h"
#include "support/show_model.h"
#include "support/sound_check.h"

using namespace qx_test;
using namespace std::chrono_literals;

namespace {

struct ShowRun {
    ChildResult result;
    std::string output;
    std::string errors;
};

ShowRun run_show(const std::string& dir, const std::string& pulse_server)
{
    ChildRun run;
    run.argv = {QX_BINARY};
    run.environment = {"PULSE_SERVER=" + pulse_server};
    run.stdout_path = dir + "/out";
    run.stderr_path = dir + "/err";
    ShowRun show;
    show.result = run_child(run);
    show.output = read_file(run.stdout_path);
    show.errors = read_file(run.stderr_path);
    return show;
}

// Checks that the run played a whole show to the end, for at least as long
// as its tones; its seed, or -1.
long long expect_whole_show(const ShowRun& show)
{
    EXPECT_TRUE(WIFEXITED(show.result.status) && WEXITSTATUS(show.result.status) == 0)
        << "status " << show.result.status;
    long long seed = find_seed(show.output, static_cast<std::uint32_t>(show.result.started),
                               static_cast<std::uint32_t>(show.result.ended));
    EXPECT_NE(seed, -1) << "the output is no show of the seconds in which qx ran";
    if (seed != -1) {
        EXPECT_GE(show.result.seconds * 1000, expected_show(static_cast<std::uint32_t>(seed)).total_milliseconds());
    }
    return seed;
}

bool wait_for_content(const std::string& path, std::chrono::milliseconds timeout)
{
    auto give_up = std::chrono::steady_clock::now() + timeout;
    while (read_file(path).empty()) {
        if (std::chrono::steady_clock::now() > give_up)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

unsigned melody_milliseconds(std::uint32_t seed)
{
    Show show = expected_show(seed);
    unsigned total = 0;
    for (std::size_t i = 0; i < 200; ++i)
        total += show.tones[i].milliseconds;
    return total;
}

// The server that the test run starts for all its tests (see sound_tests.cmake).
TEST(QxSound, PlaysTheMelodyThenTwentySecondsOfClicksWithoutAGap)
{
    std::string dir = make_temp_dir();
    std::string server = pulse_address(QX_TEST_PULSE_DIR);
    BackgroundProcess recorder({QX_PAREC, std::string("--device=") + test_sink_monitor, "--format=s16le",
                                "--rate=48000", "--channels=1", "--raw", "--latency-msec=20"},
                               {"PULSE_SERVER=" + server}, dir + "/recording", dir + "/recorder-errors");
    // The sink's monitor delivers silence while nothing plays: once there is
    // some, the recorder is listening.
    ASSERT_TRUE(wait_for_content(dir + "/recording", 10s)) << read_file(dir + "/recorder-errors");

    ShowRun show = run_show(dir, server);
    // Let the end of the sound reach the recorder.
    std::this_thread::sleep_for(500ms);
    recorder.stop(SIGINT);

    EXPECT_EQ(show.errors, "") << "qx played no sound";
    long long seed = expect_whole_show(show);
    ASSERT_NE(seed, -1);
    std::vector<Tone> tones = expected_show(static_cast<std::uint32_t>(seed)).tones;
    std::vector<float> wave = expected_wave(tones);
    std::vector<std::int16_t> recording = read_samples(dir + "/recording");
    long long start = find_show_start(recording, wave);
    ASSERT_NE(start, -1) << "nothing audible in " << recording.size() << " recorded samples";

    // Every tone in order, at its pitch, for its length, phase running on:
    // 200 melody tones, then 20000 one-millisecond clicks at 1 kHz.
    EXPECT_EQ(first_wrong_tone(recording, static_cast<std::size_t>(start), tones, wave), "");
    // About -10 dBFS, far from clipping.
    int loudest = peak(recording, static_cast<std::size_t>(start), wave.size());
    EXPECT_NEAR(20 * std::log10(loudest / 32768.0), -10.0, 1.0) << "peak " << loudest;
    // And nothing after the last click.
    EXPECT_LT(peak(recording, static_cast<std::size_t>(start) + wave.size(), 100 * recording_rate / 1000), 300);
}

struct ServerDeath {
    const char* name;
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
    PulseServer server(dir + "/pulse");
    // The show's seed is the time at which it starts: now or a second later.
    auto now = static_cast<std::uint32_t>(std::time(nullptr));
    std::chrono::milliseconds kill_after =
        GetParam().in_the_melody
            ? 1000ms // every melody lasts 2 s or more
            : std::chrono::milliseconds(std::max(melody_milliseconds(now), melody_milliseconds(now + 1)) + 3000);

    ShowRun show;
    std::thread runner([&] { show = run_show(dir, server.address()); });
    std::this_thread::sleep_for(kill_after);
    kill(server.pid(), SIGKILL);
    runner.join();

    // It had sound (or it would have said so) and lost it without a word.
    EXPECT_EQ(show.errors, "");
    expect_whole_show(show);
}

INSTANTIATE_TEST_SUITE_P(When, QxSoundServerDies,
                         testing::Values(ServerDeath{"InTheMelody", true}, ServerDeath{"AmongTheClicks", false}),
                         [](const testing::TestParamInfo<ServerDeath>& info) { return std::string(info.param.name); });

TEST(QxSound, GivesUpOnAServerThatNeverAnswersAndPlaysSilently)
{
    std::string dir = make_temp_dir();
    // A socket that takes connections and never says a word.
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::string path = dir + "/mute";
    ASSERT_LT(path.size(), sizeof address.sun_path);
    path.copy(address.sun_path, path.size());
    int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 8), 0);

    ShowRun show = run_show(dir, "unix:" + path);
    close(listener);

    EXPECT_EQ(show.errors, "qx: no sound output (Timeout); the show plays silently\n");
    expect_whole_show(show);
}

}  // namespace
