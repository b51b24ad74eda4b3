// Plays the Windows program's show under Wine on a pseudo-terminal, as a user
// runs it in a console (Wine's audio driver playing to a PulseAudio null
// sink with norewinds=1 of the bench's own, as Windows' audio engine plays
// to a device), and beside it the Linux program's show of the same second
// on a server of the same kind, each recorded with the time each stretch was
// heard; then prints, for each:
//   - the pace, from the first text to the last character against the tones,
//     and how soon after the key the show began;
//   - each letter of the melody against its tone (when the terminal got it
//     less when the tone was heard);
//   - the CPU of the program (under Wine, every process of its prefix: the
//     program, Wine's console, its server and its services) and of the
//     program and the sound server together, as shares of the wall time from
//     two seconds after the key to two seconds before the shortest show
//     would end.
// The Windows program's seed is told by the terminal (Wine runs no preloaded
// library into it); the Linux program is given it.
//
//   qx_windows_bench QX_BINARY
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "process_metrics.h"
#include "support/pty_child.h"
#include "support/show_model.h"
#include "support/sound_server.h"
#include "support/sound_timing.h"
#include "support/temp_dir.h"
#include "support/timeouts.h"
#include "support/wine_console.h"
#include "terminal/pause_prompt.h"

using namespace qx_test;
using qx_bench::cpu_seconds_so_far;
using qx_bench::processes_with_environment;
using Clock = std::chrono::steady_clock;

namespace {

// How long the title waits for its key.
constexpr std::chrono::seconds pause_length{3};
// The CPU is counted from this long after the key, clear of the command
// interpreter that waits for it, to this long before the shortest show
// (200 tones of 10 ms, then 20,000 of 1 ms) would end: as long a window in
// both shows, as the Windows show's seed is known only once it has played.
constexpr std::chrono::seconds cpu_margin{2};
constexpr std::chrono::seconds shortest_show{22};

struct Figures {
    double pace = 0;        // first text to last character, against the tones
    double key_to_show = 0; // s
    double offset_median = 0;
    double offset_90 = 0;
    double program_cpu = 0; // % of the wall time
    double stack_cpu = 0;   // the program and the sound server
};

double seconds_between(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// The CPU seconds of each of `pids` so far.
std::map<pid_t, double> cpu_of_each(const std::vector<pid_t>& pids)
{
    std::map<pid_t, double> seconds;
    for (pid_t pid : pids)
        seconds[pid] = cpu_seconds_so_far(pid);
    return seconds;
}

// What the processes of `before` used since, counting only those still
// running: one that ended meanwhile has no count left to read.
double cpu_since(const std::map<pid_t, double>& before)
{
    double total = 0;
    for (const auto& [pid, seconds] : before) {
        const double now = cpu_seconds_so_far(pid);
        if (now >= seconds)
            total += now - seconds;
    }
    return total;
}

// A show played, with its terminal and its recording.
struct PlayedShow {
    std::unique_ptr<PtyChild> terminal;
    std::string recording;
    std::string recording_times;
    std::time_t started = 0;
    std::time_t prompted = 0;
    Clock::time_point key;
};

// A show of one program on `server`: `argv` with `environment`, its
// processes those that `processes` names for its terminal once the show
// plays. Waits for `prompt`, then a moment, types a key, and counts the CPU
// over the show's middle; fills in the CPU's figures.
template <typename Processes>
PlayedShow play(const std::vector<std::string>& argv, const std::vector<std::string>& environment, const std::string& prompt,
                SoundServer& server, const std::string& dir, Processes processes, Figures& figures)
{
    SinkRecorder recorder(server, dir + "/recording");
    PlayedShow played;
    played.started = std::time(nullptr);
    played.terminal = std::make_unique<PtyChild>(argv, environment);
    PtyChild& terminal = *played.terminal;
    if (!terminal.wait_for(prompt, wine_prompt_timeout))
        throw std::runtime_error("no prompt: " + terminal.output());
    played.prompted = std::time(nullptr);
    terminal.keep_reading(pause_length);
    terminal.type(" ");
    played.key = Clock::now();
    terminal.keep_reading(cpu_margin);
    const std::vector<pid_t> server_pids = server.pids();
    const std::map<pid_t, double> program_before = cpu_of_each(processes(terminal));
    const std::map<pid_t, double> server_before = cpu_of_each(server_pids);
    const Clock::time_point counted_from = Clock::now();
    terminal.keep_reading(shortest_show - 2 * cpu_margin);
    const double program_cpu = cpu_since(program_before);
    const double server_cpu = cpu_since(server_before);
    const double wall = seconds_between(counted_from, Clock::now());
    const int status = terminal.wait_exit(show_timeout);
    recorder.stop();
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(argv.back() + " failed (status " + std::to_string(status) + ")");
    figures.program_cpu = 100.0 * program_cpu / wall;
    figures.stack_cpu = 100.0 * (program_cpu + server_cpu) / wall;
    played.recording = recorder.path();
    played.recording_times = recorder.times_path();
    return played;
}

// The figures that the terminal and the recording tell: `first_text` is when
// the show's first text arrived, `letters` when each of the melody's
// letters did.
void time_show(const PlayedShow& played, std::uint32_t seed, Clock::time_point first_text,
               const std::vector<SteadyTime>& letters, Figures& figures)
{
    const Show expected = expected_show(seed);
    const double requested = expected.total_milliseconds() / 1000.0;
    figures.key_to_show = seconds_between(played.key, first_text);
    figures.pace = seconds_between(first_text, played.terminal->last_output_at()) / requested;
    std::string problem;
    const std::vector<double> offsets =
        letter_offsets_ms(letters, played.recording, played.recording_times, expected.tones, problem);
    if (offsets.empty())
        throw std::runtime_error(problem + " (" + played.recording + ")");
    figures.offset_median = median(offsets);
    figures.offset_90 = quantile_of_size(offsets, 0.9);
}

// The entries of an environment given as one string, each ended by "|".
std::vector<std::string> environment_list(const std::string& joined)
{
    std::vector<std::string> entries;
    std::size_t from = 0;
    for (std::size_t at; (at = joined.find('|', from)) != std::string::npos; from = at + 1)
        entries.push_back(joined.substr(from, at - from));
    return entries;
}

void print(const char* name, const Figures& f)
{
    std::printf("| %s | %.4f | %.3f s | %.1f ms | %.1f ms | %.2f %% | %.2f %% |\n", name, f.pace, f.key_to_show,
                f.offset_median, f.offset_90, f.program_cpu, f.stack_cpu);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: qx_windows_bench QX_BINARY\n");
        return 2;
    }
    // Wine without a display, as the tests run it.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    try {
        const std::vector<std::string> wine_environment = environment_list(QX_WINE_ENVIRONMENT);
        std::string prefix_entry;
        for (const std::string& entry : wine_environment)
            if (entry.rfind("WINEPREFIX=", 0) == 0)
                prefix_entry = entry;

        // Each show with its server, which goes with it.
        std::printf("Windows program under Wine, PulseAudio with norewinds=1\n");
        Figures windows;
        long long seed = -1;
        {
            const std::string windows_dir = make_temp_dir(keep_none);
            SoundServer windows_server(SoundServerKind::PulseAudioNoRewinds, windows_dir + "/server");
            std::vector<std::string> environment = windows_server.client_environment();
            environment.insert(environment.end(), wine_environment.begin(), wine_environment.end());
            // A UTF-8 terminal, which Wine's console writes the pictures to.
            environment.push_back("LC_ALL=C.UTF-8");
            const PlayedShow windows_show =
                play({QX_WINE, QX_WINDOWS_BINARY}, environment, wine_console_prompt, windows_server, windows_dir,
                     [&](const PtyChild&) { return processes_with_environment(prefix_entry); }, windows);
            const ShownText shown = without_console_sequences(windows_show.terminal->output());
            seed = seed_shown(shown.text, windows_show.started, windows_show.prompted,
                              qx::TerminalGlyphs(qx::TerminalCharset::Utf8));
            if (seed < 0)
                throw std::runtime_error("the terminal shows no show of the seconds before its prompt");
            const std::size_t first_text = shown.text.find("You are elite!");
            time_show(windows_show, static_cast<std::uint32_t>(seed),
                      windows_show.terminal->arrival_of(shown.offsets.at(first_text)),
                      letter_arrivals_under_wine(*windows_show.terminal), windows);
        }

        std::printf("Linux program, the show of the same second, PulseAudio with norewinds=1\n");
        Figures linux;
        {
            const std::string linux_dir = make_temp_dir(keep_none);
            SoundServer linux_server(SoundServerKind::PulseAudioNoRewinds, linux_dir + "/server");
            std::vector<std::string> environment = linux_server.client_environment();
            environment.insert(environment.end(), {std::string("LD_PRELOAD=") + QX_FIXED_TIME_LIBRARY,
                                                   "QX_FIXED_TIME=" + std::to_string(seed), "LC_ALL=C.UTF-8"});
            const PlayedShow linux_show =
                play({argv[1]}, environment, qx::pause_prompt, linux_server, linux_dir,
                     [](const PtyChild& terminal) { return std::vector<pid_t>{terminal.pid()}; }, linux);
            const std::string& output = linux_show.terminal->output();
            time_show(linux_show, static_cast<std::uint32_t>(seed),
                      linux_show.terminal->arrival_of(output.find("You are elite!")),
                      letter_arrivals(*linux_show.terminal), linux);
        }

        std::printf("\n| program | pace | key to show | letter to tone, median | 90th pct of size | CPU of the "
                    "program | CPU of the program + server |\n|---|---|---|---|---|---|---|\n");
        print("qx.exe under Wine", windows);
        print("qx (Linux)", linux);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qx_windows_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
