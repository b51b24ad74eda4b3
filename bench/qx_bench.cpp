// Runs the real qx through the whole show and prints how well it keeps time
// and how little it costs: the wall time against the tone time its seed
// requests, the CPU time and the peak memory. One run, figures as measured.
//
//   qx_bench QX_BINARY
#include <cstdio>
#include <string>
#include <sys/wait.h>

#include "support/child_process.h"
#include "support/show_model.h"

using namespace qx_test;

namespace {

int bench_silent(const std::string& qx)
{
    std::string dir = make_temp_dir();
    ChildRun run;
    run.argv = {qx};
    run.environment = {"PULSE_SERVER=unix:" + dir + "/no-server"};
    run.stdout_path = dir + "/out";
    ChildResult result = run_child(run);
    if (!WIFEXITED(result.status) || WEXITSTATUS(result.status) != 0) {
        std::fprintf(stderr, "qx_bench: qx failed (status %d)\n", result.status);
        return 1;
    }
    long long seed = find_seed(read_file(run.stdout_path), static_cast<std::uint32_t>(result.started),
                               static_cast<std::uint32_t>(result.ended));
    if (seed < 0) {
        std::fprintf(stderr, "qx_bench: qx wrote no show of the seconds in which it ran\n");
        return 1;
    }
    double requested = expected_show(static_cast<std::uint32_t>(seed)).total_milliseconds() / 1000.0;
    std::printf("silent output, seed %lld\n", seed);
    std::printf("  wall time            %9.3f s\n", result.seconds);
    std::printf("  requested tone time  %9.3f s\n", requested);
    std::printf("  ratio                %9.4f      (goal <= 1.002)\n", result.seconds / requested);
    std::printf("  cpu time             %9.3f s    %.2f %% of wall (goal <= 1 %%)\n", result.cpu_seconds,
                100.0 * result.cpu_seconds / result.seconds);
    std::printf("  peak memory          %9.1f MB\n", result.peak_memory_kb / 1024.0);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: qx_bench QX_BINARY\n");
        return 2;
    }
    return bench_silent(argv[1]);
}
