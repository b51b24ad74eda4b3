// Runs the real qx through the whole show and prints how well it keeps time
// and how little it costs: the wall time against the tone time its seed
// requests, the CPU time and the peak memory. Once silently (no sound server)
// and once with sound, through a private PulseAudio server. One run each,
// figures as measured.
//
//   qx_bench QX_BINARY
#include <cstdio>
#include <exception>
#include <string>
#include <sys/wait.h>

#include "support/child_process.h"
#include "support/pulse_server.h"
#include "support/show_model.h"

using namespace qx_test;

namespace {

struct Bench {
    const char* name;
    std::string pulse_server; // PULSE_SERVER for qx
    bool expects_sound;
    double ratio_goal;
};

int run_bench(const std::string& qx, const std::string& dir, const Bench& bench)
{
    ChildRun run;
    run.argv = {qx};
    run.environment = {"PULSE_SERVER=" + bench.pulse_server};
    run.stdout_path = dir + "/out";
    run.stderr_path = dir + "/err";
    ChildResult result = run_child(run);
    if (!WIFEXITED(result.status) || WEXITSTATUS(result.status) != 0) {
        std::fprintf(stderr, "qx_bench: qx failed (status %d)\n", result.status);
        return 1;
    }
    std::string errors = read_file(run.stderr_path);
    if (bench.expects_sound && !errors.empty()) {
        std::fprintf(stderr, "qx_bench: qx played no sound: %s", errors.c_str());
        return 1;
    }
    long long seed = find_seed(read_file(run.stdout_path), static_cast<std::uint32_t>(result.started),
                               static_cast<std::uint32_t>(result.ended));
    if (seed < 0) {
        std::fprintf(stderr, "qx_bench: qx wrote no show of the seconds in which it ran\n");
        return 1;
    }
    double requested = expected_show(static_cast<std::uint32_t>(seed)).total_milliseconds() / 1000.0;
    std::printf("%s, seed %lld\n", bench.name, seed);
    std::printf("  wall time            %9.3f s\n", result.seconds);
    std::printf("  requested tone time  %9.3f s\n", requested);
    std::printf("  ratio                %9.4f      (goal <= %g)\n", result.seconds / requested, bench.ratio_goal);
    std::printf("  cpu time             %9.3f s    %.2f %% of wall (goal <= 1 %%)\n", result.cpu_seconds,
                100.0 * result.cpu_seconds / result.seconds);
    std::printf("  peak memory          %9.1f MB   (goal <= 16 MB)\n", result.peak_memory_kb / 1024.0);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: qx_bench QX_BINARY\n");
        return 2;
    }
    try {
        std::string dir = make_temp_dir();
        if (run_bench(argv[1], dir, {"silent output", "unix:" + dir + "/no-server", false, 1.002}) != 0)
            return 1;
        PulseServer server(dir + "/pulse");
        return run_bench(argv[1], dir, {"sound through PulseAudio", server.address(), true, 1.01});
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qx_bench: %s\n", e.what());
        return 1;
    }
}
