// Runs the real qx through whole shows on a pseudo-terminal and prints how
// well it keeps time and what it costs, on each sound stack: silently (no
// server), through PulseAudio with its null sink as it comes and with one
// that never rewinds, through PipeWire by its own API, through PipeWire's
// PulseAudio service, and through ALSA (its pulse plug-in to a sink that
// never rewinds, where qx finds no server). Each server is private to the bench, its
// sink recorded with the time each stretch was heard. Every stack plays the
// show of the same second:
//   - a show whose key comes after a pause, with the sink recorded: the
//     show's pace, from its first text to its last character against its
//     tones; how soon after the key it begins; each letter of the
//     melody against its tone (when the terminal got it less when the tone
//     was heard); the CPU time of qx during the pause and the show; the peak
//     memory of qx; the CPU time of each of its threads but the first (the
//     sound's), a second of the melody and of the clicks apart;
//   - three shows with stdin at its end, each on a sink that has idled, with
//     no recorder to add to the server's work: how long qx waits for the
//     sound to start, the CPU time of qx and of qx and the server's
//     processes together, and their wake-ups (context switches), each the
//     median of the three;
//   - then, as a yardstick of what any client costs on this machine,
//     PipeWire's own player (pw-play) natively and PulseAudio's (pacat)
//     through pipewire-pulse, each playing a sine as long as the show, three
//     times: their CPU and wake-ups, and the servers'.
//
//   qx_bench QX_BINARY
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <ctime>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <utility>
#include <vector>

#include "terminal/pause_prompt.h"
#include "process_metrics.h"
#include "sine_wav.h"
#include "sound/sound_start_wait.h"
#include "support/child_process.h"
#include "support/no_sound_server.h"
#include "support/pty_child.h"
#include "support/show_model.h"
#include "support/sound_server.h"
#include "support/sound_timing.h"
#include "support/temp_dir.h"
#include "support/timeouts.h"
#include "sound/tone_synth.h"

using namespace qx_test;
using qx_bench::context_switches_so_far;
using qx_bench::cpu_seconds_so_far;
using qx_bench::other_threads_so_far;
using qx_bench::ThreadTime;
using Clock = std::chrono::steady_clock;

namespace {

// How long the title waits for its key.
constexpr std::chrono::seconds pause_length{10};

struct Stack {
    const char* name;
    bool silent;
    SoundServerKind kind;
};

struct ClientCost {
    double seconds = 0;        // wall time of a run
    double client_cpu = 0;     // % of the wall time
    double stack_cpu = 0;      // the client and the server's processes
    double client_wakeups = 0; // context switches a second
    double stack_wakeups = 0;
};

// CPU time of each of qx's threads but its first, by name, as
// milliseconds a second of the show's melody and of its clicks.
struct ThreadCost {
    double melody = 0;
    double clicks = 0;
};
using ThreadCosts = std::map<std::string, ThreadCost>;

struct Figures {
    ThreadCosts threads;
    double pace = 0; // first to last character, against the tones
    double key_to_show = 0; // s
    double offset_median = 0;
    double offset_90 = 0;
    double start_wait = 0; // s
    ClientCost cost;       // of shows with stdin at its end
};

// The CPU time of a process's threads but its first, sampled every 20 ms
// while it plays, so that its parts can be told apart afterwards.
class ThreadSampler {
public:
    explicit ThreadSampler(pid_t pid) : pid_(pid), thread_([this] { run(); }) {}
    ~ThreadSampler() { stop(); }
    ThreadSampler(const ThreadSampler&) = delete;
    ThreadSampler& operator=(const ThreadSampler&) = delete;

    void stop()
    {
        done_ = true;
        if (thread_.joinable())
            thread_.join();
    }

    // Seconds of CPU time of each thread name from `from` to `to`, by the
    // last samples taken by then.
    std::map<std::string, double> between(Clock::time_point from, Clock::time_point to) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const std::vector<ThreadTime> first = last_by(from), last = last_by(to);
        std::map<std::string, double> seconds;
        for (const ThreadTime& thread : last) {
            double before = 0;
            for (const ThreadTime& earlier : first)
                before = earlier.tid == thread.tid ? earlier.seconds : before;
            seconds[thread.name] += thread.seconds - before;
        }
        return seconds;
    }

private:
    struct Sample {
        Clock::time_point at;
        std::vector<ThreadTime> threads;
    };

    void run()
    {
        while (!done_) {
            std::vector<ThreadTime> threads = other_threads_so_far(pid_);
            const Clock::time_point at = Clock::now();
            if (!threads.empty()) {
                std::lock_guard<std::mutex> lock(mutex_);
                samples_.push_back({at, std::move(threads)});
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    std::vector<ThreadTime> last_by(Clock::time_point moment) const
    {
        std::vector<ThreadTime> threads;
        for (const Sample& sample : samples_)
            if (sample.at <= moment)
                threads = sample.threads;
        return threads;
    }

    pid_t pid_;
    std::atomic<bool> done_{false};
    mutable std::mutex mutex_;
    std::vector<Sample> samples_;
    std::thread thread_;
};

// Shows with stdin at its end, for the CPU figures.
constexpr int no_key_shows = 3;

double seconds_between(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

long context_switches_of(const std::vector<pid_t>& pids)
{
    long total = 0;
    for (pid_t pid : pids)
        total += context_switches_so_far(pid);
    return total;
}

double cpu_of(const std::vector<pid_t>& pids)
{
    double total = 0;
    for (pid_t pid : pids)
        total += cpu_seconds_so_far(pid);
    return total;
}

// What a sound client costs, each figure the median of a few runs, each
// run on a sink that has idled. The cost of a wake-up on a virtual machine
// swings with its host's load from one run to the next; the wake-ups
// themselves do not.
ClientCost cost_of(const ChildRun& run, SoundServer* server, const std::vector<pid_t>& server_pids)
{
    std::vector<double> seconds, client_cpu, stack_cpu, client_wakeups, stack_wakeups;
    for (int i = 0; i < no_key_shows; ++i) {
        if (server != nullptr)
            server->wait_until_idle();
        const double server_cpu_at_start = cpu_of(server_pids);
        const long server_switches_at_start = context_switches_of(server_pids);
        const ChildExit result = run_child(run);
        if (result.status == -1 || !WIFEXITED(result.status) || WEXITSTATUS(result.status) != 0)
            throw std::runtime_error(run.argv[0] + " failed (status " + std::to_string(result.status) + ")");
        const std::chrono::duration<double> server_cpu{cpu_of(server_pids) - server_cpu_at_start};
        const long server_switches = context_switches_of(server_pids) - server_switches_at_start;
        const double wall_seconds = result.wall_time.count();
        seconds.push_back(wall_seconds);
        client_cpu.push_back(100.0 * (result.cpu_time / result.wall_time));
        stack_cpu.push_back(100.0 * ((result.cpu_time + server_cpu) / result.wall_time));
        client_wakeups.push_back(static_cast<double>(result.context_switches) / wall_seconds);
        stack_wakeups.push_back(static_cast<double>(result.context_switches + server_switches) / wall_seconds);
    }
    return {median(seconds), median(client_cpu), median(stack_cpu), median(client_wakeups), median(stack_wakeups)};
}

// PipeWire's and PulseAudio's own players, on the stacks qx plays through
// PipeWire, as a yardstick for what any client of each costs here.
struct PlainClient {
    const char* name;
    SoundServerKind kind;
    std::vector<std::string> argv; // the file to play comes last
};

ClientCost bench_plain_client(const PlainClient& client, const std::string& dir, double show_seconds)
{
    SoundServer server(client.kind, dir + "/server");
    const std::string sine = dir + "/sine.wav";
    qx_bench::write_sine_wav(sine, std::chrono::seconds(std::lround(show_seconds)));
    ChildRun run;
    run.argv = client.argv;
    run.argv.push_back(sine);
    run.environment = server.client_environment();
    run.stdout_path = dir + "/out";
    std::printf("%s\n", client.name);
    const ClientCost cost = cost_of(run, &server, server.pids());
    std::printf("  cpu of the player     %8.2f %%   of wall, median of %d; %.0f wake-ups/s\n", cost.client_cpu,
                no_key_shows, cost.client_wakeups);
    std::printf("  cpu of it and server  %8.2f %%   of wall, median of %d; %.0f wake-ups/s\n", cost.stack_cpu,
                no_key_shows, cost.stack_wakeups);
    return cost;
}

// A table's cell: each of qx's threads but its first, its CPU a second in
// the melody and in the clicks, in milliseconds.
std::string sound_threads(const ThreadCosts& threads)
{
    std::string cell;
    for (const auto& [name, cost] : threads) {
        char figures[96];
        std::snprintf(figures, sizeof figures, "%s%s %.2f / %.2f ms/s", cell.empty() ? "" : "; ", name.c_str(),
                      cost.melody, cost.clicks);
        cell += figures;
    }
    return cell.empty() ? "-" : cell;
}

bool bench(const std::string& qx, const std::string& fixed_time, std::uint32_t seed, const std::string& dir,
           const Stack& stack, Figures& figures)
{
    std::unique_ptr<SoundServer> server;
    std::vector<std::string> environment = without_sound_server(dir);
    if (!stack.silent) {
        server = std::make_unique<SoundServer>(stack.kind, dir + "/server");
        environment = server->client_environment();
        server->wait_until_idle();
    }
    environment.insert(environment.end(), {"LD_PRELOAD=" + fixed_time, "QX_FIXED_TIME=" + std::to_string(seed),
                                           "LC_ALL=C.UTF-8"});
    std::printf("%s\n", stack.name);

    std::unique_ptr<SinkRecorder> recorder;
    if (server != nullptr)
        recorder = std::make_unique<SinkRecorder>(*server, dir + "/recording");
    const std::vector<pid_t> server_pids = server != nullptr ? server->pids() : std::vector<pid_t>{};
    PtyChild show({qx}, environment);
    if (!show.wait_for(qx::pause_prompt, reply_timeout)) {
        std::fprintf(stderr, "qx_bench: no prompt: %s\n", show.output().c_str());
        return false;
    }
    show.keep_reading(pause_length);
    const double qx_cpu_before = cpu_seconds_so_far(show.pid());
    ThreadSampler threads(show.pid());
    show.type(" ");
    const Clock::time_point key = Clock::now();
    const int status = show.wait_exit(show_timeout);
    const Clock::time_point end = Clock::now();
    threads.stop();
    if (recorder != nullptr)
        recorder->stop();
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "qx_bench: qx failed (status %d)\n", status);
        return false;
    }
    if (!stack.silent && show.output().find("qx: ") != std::string::npos) {
        std::fprintf(stderr, "qx_bench: qx played no sound\n");
        return false;
    }

    const Show expected = expected_show(seed);
    const double requested = expected.total_milliseconds() / 1000.0;
    const double show_seconds = seconds_between(key, show.last_output_at());
    const double qx_cpu = std::chrono::duration<double>(show.child_exit().cpu_time).count() - qx_cpu_before;
    const double wall = seconds_between(key, end);
    // The text waits for its sound: the show's pace from its first text to
    // its last, and apart from it the time from the key to that first text.
    const Clock::time_point first_text = show.arrival_of(show.output().find("You are elite!"));
    figures.pace = seconds_between(first_text, show.last_output_at()) / requested;
    figures.key_to_show = seconds_between(key, first_text);
    std::printf("  key to last character %8.3f s for %.3f s of tones\n", show_seconds, requested);
    std::printf("  pace                  %8.4f      first to last character against the tones (goal <= 1.01)\n",
                figures.pace);
    std::printf("  key to show           %8.3f s\n", figures.key_to_show);
    if (recorder != nullptr) {
        std::string problem;
        const std::vector<double> offsets = letter_offsets_ms(letter_arrivals(show), recorder->path(),
                                                              recorder->times_path(), expected.tones, problem);
        if (offsets.empty()) {
            std::fprintf(stderr, "qx_bench: %s\n", problem.c_str());
            return false;
        }
        figures.offset_median = median(offsets);
        figures.offset_90 = quantile_of_size(offsets, 0.9);
        std::printf("  letter to tone        %8.1f ms   median, %.1f ms at the 90th percentile of sizes "
                    "(goal: median within 10 ms)\n",
                    figures.offset_median, figures.offset_90);
    }
    std::printf("  cpu of qx, show       %8.3f s    %.2f %% of wall, with the sink recorded\n", qx_cpu,
                100.0 * qx_cpu / wall);
    const double pause_seconds = std::chrono::duration<double>(pause_length).count();
    std::printf("  cpu of qx, pause      %8.3f s    %.2f %% of %.1f s (goal <= the show's)\n", qx_cpu_before,
                100.0 * qx_cpu_before / pause_seconds, pause_seconds);
    std::printf("  peak memory           %8.1f MB\n", show.child_exit().peak_memory_kb / 1024.0);
    // The melody from its first letter to the credits, the clicks from the
    // credits to the last character, each as the terminal showed it.
    const Clock::time_point melody = show.arrival_of(show.output().find("You are elite!"));
    const Clock::time_point clicks = show.arrival_of(show.output().find("Brought to you by"));
    const Clock::time_point last = show.last_output_at();
    for (const auto& [name, seconds] : threads.between(melody, clicks))
        figures.threads[name].melody = 1000 * seconds / seconds_between(melody, clicks);
    for (const auto& [name, seconds] : threads.between(clicks, last))
        figures.threads[name].clicks = 1000 * seconds / seconds_between(clicks, last);
    for (const auto& [name, cost] : figures.threads)
        std::printf("  thread %-14s %6.2f ms/s in the melody, %.2f ms/s in the clicks (CPU a second)\n",
                    name.c_str(), cost.melody, cost.clicks);

    ChildRun run;
    run.argv = {qx};
    run.environment = environment;
    run.stdout_path = dir + "/out";
    const ClientCost& cost = figures.cost = cost_of(run, server.get(), server_pids);
    std::printf("  cpu of qx, no key     %8.2f %%   of wall, median of %d (goal <= 1 %%); %.0f wake-ups/s\n",
                cost.client_cpu, no_key_shows, cost.client_wakeups);
    if (server != nullptr) {
        figures.start_wait = cost.seconds - requested;
        std::printf("  cpu of qx and server  %8.2f %%   of wall, median of %d; %.0f wake-ups/s\n", cost.stack_cpu,
                    no_key_shows, cost.stack_wakeups);
        std::printf("  start wait (no key)   %8.3f s    median (goal <= %.1f s)\n", figures.start_wait,
                    std::chrono::duration<double>(qx::sound_start_wait).count());
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    // --stack WORDS: only the stacks whose name holds WORDS.
    const bool one_stack = argc == 4 && std::string(argv[2]) == "--stack";
    if (argc != 2 && !one_stack) {
        std::fprintf(stderr, "usage: qx_bench QX_BINARY [--stack WORDS]\n");
        return 2;
    }
    const std::string only_stack = one_stack ? argv[3] : "";
    const Stack stacks[] = {
        {"silent (no sound server)", true, SoundServerKind::PulseAudio},
        {"PulseAudio, null sink as it comes", false, SoundServerKind::PulseAudio},
        {"PulseAudio, null sink with norewinds=1", false, SoundServerKind::PulseAudioNoRewinds},
        {"PipeWire, its own API", false, SoundServerKind::PipeWire},
        {"PipeWire through pipewire-pulse", false, SoundServerKind::PipeWireThroughPulse},
        {"ALSA, its pulse plug-in to a null sink with norewinds=1", false, SoundServerKind::AlsaThroughPulseAudio},
    };
    // The same show on every stack.
    const auto seed = static_cast<std::uint32_t>(std::time(nullptr));
    const PlainClient plain_clients[] = {
        {"pw-play, PipeWire's player, a sine as long as the show", SoundServerKind::PipeWire,
         {QX_PW_PLAY, "--latency=2048"}},
        {"pacat, PulseAudio's player, the same sine through pipewire-pulse", SoundServerKind::PipeWireThroughPulse,
         {QX_PACAT, "--latency-msec=120", "--file-format=wav"}},
    };
    // Each figure as it is measured: a whole bench takes a quarter of an hour.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Each stack benched, with its figures.
    std::vector<std::pair<const Stack*, Figures>> all;
    std::vector<ClientCost> plain;
    try {
        for (const Stack& stack : stacks) {
            if (std::string(stack.name).find(only_stack) == std::string::npos)
                continue;
            Figures figures;
            if (!bench(argv[1], QX_FIXED_TIME_LIBRARY, seed, make_temp_dir(keep_none), stack, figures))
                return 1;
            all.emplace_back(&stack, figures);
        }
        const double show_seconds = expected_show(seed).total_milliseconds() / 1000.0;
        for (const PlainClient& client : plain_clients)
            if (!one_stack)
                plain.push_back(bench_plain_client(client, make_temp_dir(keep_none), show_seconds));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qx_bench: %s\n", e.what());
        return 1;
    }
    std::printf("\n| stack | pace | key to show | letter to tone, median | 90th pct of size | "
                "CPU of qx | CPU of qx + server | wake-ups/s of qx + server | qx's sound threads, melody / clicks |\n"
                "|---|---|---|---|---|---|---|---|---|\n");
    for (const auto& [stack, f] : all) {
        if (stack->silent)
            std::printf("| %s | %.4f | %.3f s | - | - | %.2f %% | - | %.0f | %s |\n", stack->name, f.pace,
                        f.key_to_show, f.cost.client_cpu, f.cost.client_wakeups, sound_threads(f.threads).c_str());
        else
            std::printf("| %s | %.4f | %.3f s | %.1f ms | %.1f ms | %.2f %% | %.2f %% | %.0f | %s |\n",
                        stack->name, f.pace, f.key_to_show, f.offset_median, f.offset_90, f.cost.client_cpu,
                        f.cost.stack_cpu, f.cost.stack_wakeups, sound_threads(f.threads).c_str());
    }
    for (std::size_t i = 0; i < plain.size(); ++i) {
        const ClientCost& c = plain[i];
        std::printf("| %s | - | - | - | - | %.2f %% | %.2f %% | %.0f | - |\n", plain_clients[i].name, c.client_cpu,
                    c.stack_cpu, c.stack_wakeups);
    }
    return 0;
}
