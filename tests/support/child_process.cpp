#include "child_process.h"

#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

#include "spawn.h"

namespace qx_test {

namespace {

// A descriptor of `path` for the child to take, closed here on exec.
int open_stream(const char* path, int flags)
{
    const int fd = open(path, flags | O_CLOEXEC, 0644);
    if (fd < 0)
        throw std::runtime_error(std::string("cannot open ") + path + " for a child's stream");
    return fd;
}

// This process's copies of the child's stream descriptors, closed once the
// child has its own.
struct Streams {
    int input = closed_stream;
    int output = closed_stream;
    int errors = closed_stream;
    int pipe_reader = -1;

    ~Streams()
    {
        for (int fd : {input, output, errors, pipe_reader})
            if (fd >= 0)
                close(fd);
    }
};

}  // namespace

pid_t start_child(const ChildRun& run)
{
    Streams streams;
    if (run.input == Input::DevNull)
        streams.input = open_stream("/dev/null", O_RDONLY);
    switch (run.output) {
    case Output::File:
        streams.output = open_stream(run.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC);
        break;
    case Output::ClosedPipe: {
        // Its reader gone as soon as the child starts: this process closes
        // both ends, and the child has only the writing one.
        int reader_gone[2] = {-1, -1};
        if (pipe2(reader_gone, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        streams.pipe_reader = reader_gone[0];
        streams.output = reader_gone[1];
        break;
    }
    case Output::DevFull:
        streams.output = open_stream("/dev/full", O_WRONLY);
        break;
    }
    streams.errors = open_stream(run.stderr_path.empty() ? "/dev/null" : run.stderr_path.c_str(),
                                 O_WRONLY | O_CREAT | O_TRUNC);

    SpawnRequest request;
    request.argv = run.argv;
    request.environment = run.environment;
    request.input = streams.input;
    request.output = streams.output;
    request.errors = streams.errors;
    request.standard_streams_only = true;
    return spawn(request);
}

ChildExit run_child(const ChildRun& run)
{
    const std::time_t started_at = std::time(nullptr);
    const auto start = std::chrono::steady_clock::now();
    ChildExit exit = wait_exit(start_child(run), until_it_ends);
    exit.wall_time = std::chrono::steady_clock::now() - start;
    exit.started_at = started_at;
    exit.ended_at = std::time(nullptr);
    return exit;
}

}  // namespace qx_test
