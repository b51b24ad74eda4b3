/*
 * Runs a sound server through an outside script and reads its state back from files and from
 * pactl's text. A SoundServer is tied to one directory: the script is told to start and stop
 * there, the process ids are read from files in it, and the environments handed to clients and
 * recorders point into it. Recorders are separate processes that take their environment from a
 * running server, so the server comes first. Whatever has no direct signal of being ready is
 * polled against a deadline of ten seconds.
 */
#include "sound_server.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>

#include "child_process.h"
#include "file_text.h"
#include "no_sound_server.h"

namespace qx_test {

namespace {

// Several kinds share a stack; what sets them apart is the way their clients are led to it, in
// client_environment().
const char* script_kind(SoundServerKind kind)
{
    switch (kind) {
    case SoundServerKind::PulseAudio:
        return "pulseaudio";
    case SoundServerKind::PulseAudioNoRewinds:
    case SoundServerKind::AlsaThroughPulseAudio:
        return "pulseaudio-norewinds";
    case SoundServerKind::PipeWire:
    case SoundServerKind::PipeWireThroughPulse:
    case SoundServerKind::AlsaThroughPipeWire:
        return "pipewire";
    }
    // Reached only with a value outside the enumeration, as each kind returns above.
    return "";
}

bool is_pipewire(SoundServerKind kind)
{
    return kind == SoundServerKind::PipeWire || kind == SoundServerKind::PipeWireThroughPulse ||
           kind == SoundServerKind::AlsaThroughPipeWire;
}

// Its messages go next to `dir`, which the script empties.
ChildExit run_script(const std::vector<std::string>& arguments, const std::string& dir)
{
    ChildRun run;
    run.argv = {QX_SOUND_SERVER_SCRIPT};
    run.argv.insert(run.argv.end(), arguments.begin(), arguments.end());
    // The first argument is part of the name, so there must be one. It also keeps the messages of
    // a stop apart from those of a start, which start() quotes when it fails.
    run.stdout_path = dir + "." + arguments[0] + ".out";
    run.stderr_path = dir + "." + arguments[0] + ".err";
    return run_child(run);
}

std::vector<std::string> recorder_arguments(const SoundServer& server, const std::string& path, RecorderPace pace)
{
    // PipeWire is recorded from the sink, PulseAudio from the sink's monitor. A pace that does not
    // apply to the stack falls back: short fragments on PipeWire act as AsThePlayerAsks, and
    // AsThePlayerAsks on PulseAudio acts as the default.
    if (is_pipewire(server.kind()))
        return {QX_STAMPED_RECORDER, "pipewire", test_sink, path, path + ".times",
                pace == RecorderPace::LongCycles ? "100" : "0"};
    if (pace == RecorderPace::InShortFragments)
        return {QX_STAMPED_RECORDER, "pulse", test_sink_monitor, path, path + ".times", "10"};
    return {QX_STAMPED_RECORDER, "pulse", test_sink_monitor, path, path + ".times"};
}

}  // namespace

const char* name(SoundServerKind kind)
{
    switch (kind) {
    case SoundServerKind::PulseAudio:
        return "PulseAudio";
    case SoundServerKind::PulseAudioNoRewinds:
        return "PulseAudioNoRewinds";
    case SoundServerKind::PipeWire:
        return "PipeWire";
    case SoundServerKind::PipeWireThroughPulse:
        return "PipeWireThroughPulse";
    case SoundServerKind::AlsaThroughPulseAudio:
        return "AlsaThroughPulseAudio";
    case SoundServerKind::AlsaThroughPipeWire:
        return "AlsaThroughPipeWire";
    }
    return "";
}

bool is_alsa(SoundServerKind kind)
{
    return kind == SoundServerKind::AlsaThroughPulseAudio || kind == SoundServerKind::AlsaThroughPipeWire;
}

SoundServer::SoundServer(SoundServerKind kind, std::string dir) : kind_(kind), dir_(std::move(dir))
{
    start();
    // Has to follow start(), whose script empties the directory and would take the configuration
    // with it.
    if (is_alsa(kind_))
        write_alsa_configuration();
}

void SoundServer::start()
{
    const ChildExit result = run_script({"start", script_kind(kind_), dir_}, dir_);
    // An exit status means something only after a normal exit, so a script ended by a signal is
    // caught by the first test.
    if (!WIFEXITED(result.status) || WEXITSTATUS(result.status) != 0)
        throw std::runtime_error("the sound server did not start: " + read_file(dir_ + ".start.err"));
}



// The server as the sound card of a machine without one: ALSA's default
// device is its pulse plug-in, which reports running dry as a card does.
void SoundServer::write_alsa_configuration() const
{
    std::filesystem::create_directories(dir_ + "/alsa-home");
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before a client can be started.
    std::ofstream(dir_ + "/alsa-home/.asoundrc") << "pcm.!default {\n"
                                                  << "    type pulse\n"
                                                  << "    server \"" << address() << "\"\n"
                                                  << "    handle_underrun true\n"
                                                  << "}\n"
                                                  << "ctl.!default {\n"
                                                  << "    type pulse\n"
                                                  << "    server \"" << address() << "\"\n"
                                                  << "}\n";
}

SoundServer::~SoundServer()
{
    run_script({"stop", dir_}, dir_);
}

std::vector<std::string> SoundServer::client_environment() const
{
    // The ALSA configuration is found through HOME; XDG_CONFIG_HOME moves along with it, so that
    // an inherited value does not lead back to the user's own settings.
    if (is_alsa(kind_))
        return no_sound_server(dir_, {"HOME=" + dir_ + "/alsa-home", "XDG_CONFIG_HOME=" + dir_ + "/alsa-home/.config"});
    // Elsewhere, PipeWire's clients find its socket on PipeWire alone.
    if (kind_ == SoundServerKind::PipeWire)
        return {"PULSE_SERVER=" + address(), "PIPEWIRE_RUNTIME_DIR=" + dir_ + "/runtime"};
    return {"PULSE_SERVER=" + address(), no_pipewire_server(dir_)};
}

// Names the PipeWire socket for every kind, because recorder_arguments() picks the pipewire API
// even where the clients under test are kept from that socket.
std::vector<std::string> SoundServer::recorder_environment() const
{
    return {"PULSE_SERVER=" + address(), "PIPEWIRE_RUNTIME_DIR=" + dir_ + "/runtime"};
}

// Read anew at each call, so that it follows a restart by start(). std::stol throws if the text
// holds no number.
pid_t SoundServer::pid() const
{
    const char* server = is_pipewire(kind_) ? "pipewire-pulse" : "pulseaudio";
    return static_cast<pid_t>(std::stol(read_file(dir_ + "/pids/" + server)));
}

// On PulseAudio this is the same process as pid(); on PipeWire the two differ, so one can be
// killed without the other.
pid_t SoundServer::daemon_pid() const
{
    const char* server = is_pipewire(kind_) ? "pipewire" : "pulseaudio";
    return static_cast<pid_t>(std::stol(read_file(dir_ + "/pids/" + server)));
}

std::vector<pid_t> SoundServer::pids() const
{
    std::vector<pid_t> pids;
    // Directory order is unspecified, so the ids come in no particular order.
    for (const auto& entry : std::filesystem::directory_iterator(dir_ + "/pids"))
        pids.push_back(static_cast<pid_t>(std::stol(read_file(entry.path().string()))));
    return pids;
}

std::string SoundServer::pactl_list(const std::string& what) const
{
    ChildRun run;
    run.argv = {QX_PACTL, "list", what};
    run.environment = {"PULSE_SERVER=" + address()};
    // Each call for a server uses this same file, so calls must not overlap.
    run.stdout_path = dir_ + ".pactl.out";
    run_child(run);
    return read_file(run.stdout_path);
}

long SoundServer::sink_latency_usec() const
{
    std::istringstream report(pactl_list("sinks"));
    std::string line;
    while (std::getline(report, line)) {
        std::size_t at = line.find("Latency: ");
        // Takes the first sink that reports a latency. The text searched for is 9 characters long,
        // and std::stol stops at the first character that is no digit: "Latency: 1500 usec" gives
        // 1500.
        if (at != std::string::npos)
            return std::stol(line.substr(at + 9));
    }
    return -1;
}

std::optional<std::string> SoundServer::client_api_of(const std::string& media_name) const
{
    // One block of properties per stream.
    std::istringstream report(pactl_list("sink-inputs"));
    std::string line, name, api;
    bool in_block = false;
    // A block is judged only once it has ended, as its two properties may come in either order. A
    // stream with the right name but no client.api gives "", which is not the same as null. The
    // flag keeps an empty media name from matching before the first block.
    auto block_ends = [&]() -> std::optional<std::string> {
        if (in_block && name == media_name)
            return api;
        return std::nullopt;
    };
    while (std::getline(report, line)) {
        if (line.rfind("Sink Input #", 0) == 0) {
            // The previous block must be judged before its values are cleared for the new one.
            if (auto found = block_ends())
                return found;
            in_block = true;
            name.clear();
            api.clear();
        }
        auto value = [&](const std::string& key) -> std::optional<std::string> {
            const std::size_t at = line.find(key + " = \"");
            if (at == std::string::npos)
                return std::nullopt;
            // Skips the key and the four characters of ' = "'. In a line that starts with
            // client.api = "pipewire-pulse", the value runs from 14 to the last quote at 28;
            // taking the last one keeps quotes inside a value.
            const std::size_t from = at + key.size() + 4;
            return line.substr(from, line.rfind('"') - from);
        };
        if (auto found = value("media.name"))
            name = *found;
        if (auto found = value("client.api"))
            api = *found;
    }
    // No header follows the last block, so it is judged here.
    return block_ends();
}

bool SoundServer::wait_until_idle() const
{
    if (kind_ != SoundServerKind::PulseAudio)
        return true;
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // More than 1000000 microseconds is the second ahead that is waited for. A latency of -1, no
    // answer, also keeps the loop going until the deadline.
    while (sink_latency_usec() <= 1000000) {
        if (std::chrono::steady_clock::now() > give_up)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// The process starts in the initialiser list, so it is already running when the body of a
// constructor built on this one begins.
SinkRecorder::SinkRecorder(std::vector<std::string> arguments, const SoundServer& server, const std::string& path)
    : path_(path), recorder_(std::move(arguments), server.recorder_environment(), "/dev/null", path + ".errors")
{
}

SinkRecorder::SinkRecorder(const SoundServer& server, const std::string& path, RecorderPace pace)
    : SinkRecorder(recorder_arguments(server, path, pace), server, path)
{
    // The monitor delivers silence while nothing plays: once there is some,
    // the recorder is listening.
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (read_file(path_).empty()) {
        if (std::chrono::steady_clock::now() > give_up)
            throw std::runtime_error("the recorder did not start: " + read_file(path_ + ".errors"));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string SinkRecorder::stop()
{
    // Sound still held in the server's latency gets half a second to reach the file; without the
    // wait the recording could lose its end.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    recorder_.stop(SIGINT);
    return path_;
}

namespace {

constexpr const char* growing_latency_sink = "qx_growing_latency";

}  // namespace

GrowingLatencySink::GrowingLatencySink(const SoundServer& server, const std::string& path)
    : SinkRecorder({QX_STAMPED_RECORDER, "pipewire-sink", growing_latency_sink, path, path + ".times"}, server, path)
{
    // The base has already started the recorder here; the throw destroys the base, and its process
    // object with it.
    if (!is_pipewire(server.kind()))
        throw std::invalid_argument("a sink of the test's own plays on PipeWire");
    // Once the sink is there, it can be made the default.
    ChildRun run;
    run.argv = {QX_PACTL, "set-default-sink", growing_latency_sink};
    run.environment = {"PULSE_SERVER=" + server.address()};
    run.stdout_path = path + ".pactl.out";
    run.stderr_path = path + ".pactl.err";
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        // The server refuses a default sink that it does not know, so the first success also shows
        // that the recorder's sink is up.
        const ChildExit result = run_child(run);
        if (WIFEXITED(result.status) && WEXITSTATUS(result.status) == 0)
            return;
        if (std::chrono::steady_clock::now() > give_up)
            throw std::runtime_error("the sink did not come up: " + read_file(path + ".errors")
                                     + read_file(run.stderr_path));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void GrowingLatencySink::grow_latency() const
{
    // Signals of this kind do not queue: two sent before the recorder handles the first can arrive
    // as one, so calls need some time between them.
    recorder().signal(SIGUSR1);
}

}  // namespace qx_test
