// Runs the real qx through whole shows and prints how well it keeps time and
// what it costs, on each sound stack: silently (no server), through
// PulseAudio with its null sink as it comes and with one that never
// rewinds, and through PipeWire, each server private to the bench. One run
// each, figures as measured:
//   - a show whose key comes after a pause: the show's time from the key to
//     the end against the tone time its seed requests, the CPU time during
//     the pause and during the show, and the peak memory;
//   - a show with stdin at its end, on a sink that has idled: how long qx
//     waits for the sound to start.
//
//   qx_bench QX_BINARY
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <sys/wait.h>

#include "support/child_process.h"
#include "support/show_model.h"
#include "support/sound_server.h"

using namespace qx_test;

namespace {

constexpr int pause_milliseconds = 10000;

struct Stack {
    const char* name;
    bool silent;
    SoundServerKind kind;
};

// Runs qx; its result and the requested tone time of its show, or a
// negative time after a complaint.
ChildResult run_show(const std::string& qx, const std::string& dir, const std::string& pulse_server, Input input,
                     double& requested)
{
    ChildRun run;
    run.argv = {qx};
    run.environment = {"PULSE_SERVER=" + pulse_server};
    run.input = input;
    run.key_delay_ms = pause_milliseconds;
    run.stdout_path = dir + "/out";
    run.stderr_path = dir + "/err";
    ChildResult result = run_child(run);
    requested = -1;
    if (!WIFEXITED(result.status) || WEXITSTATUS(result.status) != 0) {
        std::fprintf(stderr, "qx_bench: qx failed (status %d)\n", result.status);
        return result;
    }
    long long seed = find_seed(read_file(run.stdout_path), static_cast<std::uint32_t>(result.started),
                               static_cast<std::uint32_t>(result.ended));
    if (seed < 0) {
        std::fprintf(stderr, "qx_bench: qx wrote no show of the seconds in which it ran\n");
        return result;
    }
    requested = expected_show(static_cast<std::uint32_t>(seed)).total_milliseconds() / 1000.0;
    return result;
}

bool bench(const std::string& qx, const std::string& dir, const Stack& stack)
{
    std::unique_ptr<SoundServer> server;
    std::string address = "unix:" + dir + "/no-server";
    if (!stack.silent) {
        server = std::make_unique<SoundServer>(stack.kind, dir + "/server");
        address = server->address();
        server->wait_until_idle();
    }
    std::printf("%s\n", stack.name);

    double requested = 0;
    ChildResult paused = run_show(qx, dir, address, Input::KeyAfterDelay, requested);
    if (requested < 0)
        return false;
    std::string errors = read_file(dir + "/err");
    if (!stack.silent && !errors.empty()) {
        std::fprintf(stderr, "qx_bench: qx played no sound: %s", errors.c_str());
        return false;
    }
    const double show_seconds = paused.seconds - paused.key_seconds;
    const double show_cpu = paused.cpu_seconds - paused.cpu_seconds_before_key;
    std::printf("  key to end           %9.3f s for %.3f s of tones\n", show_seconds, requested);
    std::printf("  ratio                %9.4f      (goal <= 1.01)\n", show_seconds / requested);
    std::printf("  cpu in the show      %9.3f s    %.2f %% of wall (goal <= 1 %%)\n", show_cpu,
                100.0 * show_cpu / show_seconds);
    std::printf("  cpu in the pause     %9.3f s    %.2f %% of %.1f s (goal <= the show's)\n",
                paused.cpu_seconds_before_key, 100.0 * paused.cpu_seconds_before_key / paused.key_seconds,
                paused.key_seconds);
    std::printf("  peak memory          %9.1f MB\n", paused.peak_memory_kb / 1024.0);

    if (server != nullptr) {
        server->wait_until_idle();
        ChildResult at_once = run_show(qx, dir, address, Input::DevNull, requested);
        if (requested < 0)
            return false;
        std::printf("  start wait (no key)  %9.3f s    (goal <= 2.5 s)\n", at_once.seconds - requested);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: qx_bench QX_BINARY\n");
        return 2;
    }
    const Stack stacks[] = {
        {"silent (no sound server)", true, SoundServerKind::PulseAudio},
        {"PulseAudio, null sink as it comes", false, SoundServerKind::PulseAudio},
        {"PulseAudio, null sink with norewinds=1", false, SoundServerKind::PulseAudioNoRewinds},
        {"PipeWire with pipewire-pulse", false, SoundServerKind::PipeWire},
    };
    try {
        for (const Stack& stack : stacks) {
            if (!bench(argv[1], make_temp_dir(), stack))
                return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qx_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
