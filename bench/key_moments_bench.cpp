// How soon the show answers its key, whatever the moment: on each native
// sound stack, the key pressed 0.05, 0.2, 0.5, 1.0 and 2.5 s after the
// prompt shows, a few runs at each, the sink recorded with the time each
// stretch was heard. For each moment, the median of the runs: key to the
// show's first text, key to its first sound heard, and the first letter
// against its tone (when the terminal got it less when the tone was heard);
// beside them, the floor: the server's own player started at that moment,
// from its start to its first sound heard and to the server's word that its
// stream has started. Each run is cut a second and a half into the show.
//
//   qx_key_bench QX_BINARY [--runs N] [--stack WORDS]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <ctime>
#include <exception>
#include <memory>
#include <stdexcept>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "sine_wav.h"
#include "support/pty_child.h"
#include "support/show_model.h"
#include "support/sound_check.h"
#include "support/sound_server.h"
#include "support/sound_timing.h"
#include "support/temp_dir.h"
#include "support/timeouts.h"
#include "terminal/pause_prompt.h"

using namespace qx_test;
using Clock = std::chrono::steady_clock;

namespace {

struct Stack {
    const char* name;
    SoundServerKind kind;
    RecorderPace pace;
    // The server's own player, given a file to play.
    std::vector<std::string> player;
};

// One run: when its key came and when its first text and first letter reached
// the terminal.
struct Run {
    Clock::time_point key;
    Clock::time_point text;
    Clock::time_point letter;
    bool shown = false;
};

double ms_between(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

Run run_once(const std::string& qx, const std::vector<std::string>& environment, std::chrono::milliseconds moment)
{
    Run run;
    PtyChild show({qx}, environment);
    if (!show.wait_for(qx::pause_prompt, reply_timeout))
        return run;
    show.keep_reading(moment);
    show.type(" ");
    run.key = Clock::now();
    show.keep_reading(std::chrono::milliseconds(1500));
    show.signal(SIGTERM);
    show.wait_exit(reply_timeout);
    const std::string lead_in = "QX-Vuviderid starts playing..\r\nW";
    const std::size_t text = show.output().find("You are elite!");
    const std::size_t letter = show.output().find(lead_in);
    if (text == std::string::npos || letter == std::string::npos || show.output().size() <= letter + lead_in.size())
        return run;
    run.text = show.arrival_of(text);
    run.letter = show.arrival_of(letter + lead_in.size());
    run.shown = true;
    return run;
}

// The first sound heard at or after `from`, if any.
std::optional<Clock::time_point> first_sound_after(Clock::time_point from, const std::vector<std::int16_t>& recording,
                                                   const RecordingTimes& times)
{
    std::size_t onset = 0;
    while (onset < recording.size()
           && (times.heard_at(onset) < from || std::abs(static_cast<int>(recording[onset])) <= audible_level))
        ++onset;
    if (onset == recording.size())
        return std::nullopt;
    return times.heard_at(onset);
}

// One play of the server's own player: when it was started, and when the
// server said its stream had started to play (pacat says so; pw-play does
// not), which the server does only when its sink takes the stream's first
// sound, whatever a recorder makes of that sound.
struct PlayerRun {
    Clock::time_point start;
    std::optional<Clock::time_point> started;
};

// The player plays `sine` from a moment, as qx would at its key, on the
// server itself (where qx goes through ALSA's plug-in, to the server it
// plays to).
PlayerRun start_player(const Stack& stack, const std::vector<std::string>& environment, const std::string& sine)
{
    std::vector<std::string> argv = stack.player;
    argv.push_back(sine);
    PlayerRun run;
    run.start = Clock::now();
    PtyChild player(argv, environment);
    const std::string started = "Stream started";
    if (player.wait_for(started, reply_timeout))
        run.started = player.arrival_of(player.output().find(started));
    const int status = player.wait_exit(reply_timeout);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(stack.player[0] + " failed: " + player.output());
    return run;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: qx_key_bench QX_BINARY [--runs N] [--stack WORDS]\n");
        return 2;
    }
    int runs = 3;
    std::string only_stack;
    for (int i = 2; i + 1 < argc; i += 2) {
        if (std::string(argv[i]) == "--runs")
            runs = std::atoi(argv[i + 1]);
        else if (std::string(argv[i]) == "--stack")
            only_stack = argv[i + 1];
    }
    const std::vector<std::string> pacat = {QX_PACAT, "--verbose", "--latency-msec=20", "--file-format=wav"};
    const std::vector<std::string> pw_play = {QX_PW_PLAY};
    const Stack stacks[] = {
        // Its monitor read at the recorder's default fragments: the sink
        // then renders a second or two ahead, as it does with no reader.
        {"PulseAudio, null sink as it comes", SoundServerKind::PulseAudio, RecorderPace::LongCycles, pacat},
        {"PulseAudio, null sink as it comes, read as a desktop's level meter reads it", SoundServerKind::PulseAudio,
         RecorderPace::InShortFragments, pacat},
        {"PulseAudio, null sink with norewinds=1", SoundServerKind::PulseAudioNoRewinds, RecorderPace::LongCycles, pacat},
        {"PipeWire, its own API", SoundServerKind::PipeWire, RecorderPace::LongCycles, pw_play},
        {"PipeWire through pipewire-pulse", SoundServerKind::PipeWireThroughPulse, RecorderPace::LongCycles, pacat},
        {"ALSA, its pulse plug-in to a null sink with norewinds=1", SoundServerKind::AlsaThroughPulseAudio,
         RecorderPace::LongCycles, pacat},
    };
    const std::chrono::milliseconds moments[] = {std::chrono::milliseconds(50), std::chrono::milliseconds(200),
                                                 std::chrono::milliseconds(500), std::chrono::milliseconds(1000),
                                                 std::chrono::milliseconds(2500)};
    // A first tone long enough to be told from the silence before it.
    const std::uint32_t seed = seed_with_first_tone(109, static_cast<std::uint32_t>(std::time(nullptr)));
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("| stack | key after the prompt | key to text | key to sound | first letter to its tone "
                "| the server's player: start to sound | to its stream started |\n"
                "|---|---|---|---|---|---|---|\n");
    try {
        for (const Stack& stack : stacks) {
            if (std::string(stack.name).find(only_stack) == std::string::npos)
                continue;
            const std::string dir = make_temp_dir(keep_none);
            SoundServer server(stack.kind, dir + "/server");
            std::vector<std::string> environment = server.client_environment();
            environment.insert(environment.end(), {std::string("LD_PRELOAD=") + QX_FIXED_TIME_LIBRARY,
                                                   "QX_FIXED_TIME=" + std::to_string(seed), "LC_ALL=C.UTF-8"});
            const std::string sine = dir + "/sine.wav";
            qx_bench::write_sine_wav(sine, std::chrono::milliseconds(250));
            SinkRecorder recorder(server, dir + "/recording", stack.pace);
            std::vector<std::vector<Run>> all;
            std::vector<std::vector<PlayerRun>> player_runs;
            for (const auto moment : moments) {
                std::vector<Run> at_moment;
                std::vector<PlayerRun> plays;
                // As a desktop's sink is before anything plays: back at its
                // own latency, unless a reader in short fragments holds it
                // low.
                const auto idle = [&server, &stack] {
                    if (stack.pace != RecorderPace::InShortFragments)
                        server.wait_until_idle();
                    std::this_thread::sleep_for(std::chrono::milliseconds(500));
                };
                for (int i = 0; i < runs; ++i) {
                    idle();
                    at_moment.push_back(run_once(argv[1], environment, moment));
                    idle();
                    std::this_thread::sleep_for(moment);
                    plays.push_back(start_player(stack, server.recorder_environment(), sine));
                }
                all.push_back(at_moment);
                player_runs.push_back(plays);
            }
            recorder.stop();
            const std::vector<std::int16_t> recording = read_samples(recorder.path());
            const RecordingTimes times(recorder.times_path());
            for (std::size_t m = 0; m < all.size(); ++m) {
                std::vector<double> text, sound, letter, player, player_started;
                for (const Run& run : all[m]) {
                    if (!run.shown)
                        continue;
                    text.push_back(ms_between(run.key, run.text));
                    if (const auto heard = first_sound_after(run.key, recording, times)) {
                        sound.push_back(ms_between(run.key, *heard));
                        letter.push_back(ms_between(*heard, run.letter));
                    }
                }
                for (const PlayerRun& play : player_runs[m]) {
                    if (const auto heard = first_sound_after(play.start, recording, times))
                        player.push_back(ms_between(play.start, *heard));
                    if (play.started)
                        player_started.push_back(ms_between(play.start, *play.started));
                }
                const std::string started
                    = player_started.empty() ? "-" : std::to_string(std::lround(median(player_started))) + " ms";
                std::printf("| %s | %.2f s | %.0f ms | %.0f ms | %.1f ms | %.0f ms | %s |\n", stack.name,
                            std::chrono::duration<double>(moments[m]).count(), median(text), median(sound),
                            median(letter), median(player), started.c_str());
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qx_key_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
