// A private sound server of a test's own (scripts/sound-test-server.sh): a
// null sink at 48 kHz mono whose monitor records what is played, on one of
// the stacks that desktops run.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <vector>
#include <sys/types.h>

#include "background_process.h"

namespace qx_test {

enum class SoundServerKind {
    PulseAudio,           // the null sink as it comes: renders ahead while idle, rewinds
    PulseAudioNoRewinds,  // the null sink with norewinds=1
    PipeWire,             // PipeWire with pipewire-pulse and WirePlumber, its clients
                          // reaching it by its own API
    PipeWireThroughPulse, // the same, its clients reaching only its PulseAudio service
    AlsaThroughPulseAudio, // PulseAudio's sink with norewinds=1 as a sound card: its
                           // clients find no server and reach it by ALSA's
                           // default device, its pulse plug-in
    AlsaThroughPipeWire,   // PipeWire's PulseAudio service as that sound card
};

// "PulseAudio", "PulseAudioNoRewinds", "PipeWire", "PipeWireThroughPulse",
// "AlsaThroughPulseAudio", "AlsaThroughPipeWire": for test names.
const char* name(SoundServerKind kind);

// Whether the server's clients reach it only as ALSA's default device.
bool is_alsa(SoundServerKind kind);

inline void PrintTo(SoundServerKind kind, std::ostream* os)
{
    *os << name(kind);
}

// The sink, and the source that records it.
constexpr const char* test_sink = "qx_test";
constexpr const char* test_sink_monitor = "qx_test.monitor";

class SoundServer {
public:
    // Starts a server in `dir`, which it makes or empties; throws with the
    // script's complaint if it cannot.
    SoundServer(SoundServerKind kind, std::string dir);
    ~SoundServer();
    // Starts it again once it has gone (its processes killed), on the same
    // socket and with the same sink; returns once it answers.
    void start();
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;

    SoundServerKind kind() const { return kind_; }
    // PULSE_SERVER for clients.
    std::string address() const { return "unix:" + dir_ + "/native"; }
    // Where a client finds this server and no other (NAME=value): on
    // PipeWire, its own socket too, but for PipeWireThroughPulse; for
    // the ALSA kinds, no server, and a home whose ALSA configuration makes
    // the server ALSA's default device.
    std::vector<std::string> client_environment() const;
    // The same for the tests' own recorder, which reaches PipeWire by its
    // own API.
    std::vector<std::string> recorder_environment() const;
    // The process that serves the PulseAudio protocol; killing it ends every
    // client's connection.
    pid_t pid() const;
    // The server itself: PipeWire's daemon, or PulseAudio.
    pid_t daemon_pid() const;
    // All of the server's processes.
    std::vector<pid_t> pids() const;
    // The sink's latency as the server reports it, in microseconds; -1 if
    // it does not answer.
    long sink_latency_usec() const;
    // The API by which the client of the playing stream named `media_name`
    // reaches the server, as PipeWire's PulseAudio service tells it:
    // "pipewire-pulse" for its own clients, "" for PipeWire's. Null if no
    // such stream plays.
    std::optional<std::string> client_api_of(const std::string& media_name) const;
    // Waits until the sink is as an idle desktop's sink is when a program
    // starts to play: on PulseAudio's sink as it comes, rendering more than
    // a second ahead. False if it never gets there.
    bool wait_until_idle() const;

private:
    void write_alsa_configuration() const;
    // What `pactl list WHAT` says of this server.
    std::string pactl_list(const std::string& what) const;

    SoundServerKind kind_;
    std::string dir_;
};

// Records the server's sink, raw 16-bit mono at 48 kHz, into a file, with
// notes of when its samples were heard beside it (see stamped_recorder.cpp
// and sound_timing.h), at the latency that records each stack faithfully: PulseAudio's default (a
// low-latency recorder would lower the sink's latency, and hide how a show
// starts on a sink as it comes), 100 ms on PipeWire (its default loses the
// end of the recording; a short latency makes the graph drop out).
// The pace a PipeWire recorder asks of the graph: long cycles (a tenth of a
// second asked, PipeWire's largest quantum given), which record the
// steadiest, or none, so that the graph runs at the pace its player asks
// for, as on a desktop where nothing else plays. (Firefox's audio stalls for
// good on PipeWire's largest quantum.) Or, on PulseAudio, in fragments of
// 10 ms, as a desktop's level meter reads a sink's monitor: the sink then
// plays a new stream as soon as a desktop's does, rather than after the
// second or two of its own latency that a reader at its default leaves it.
enum class RecorderPace { LongCycles, AsThePlayerAsks, InShortFragments };

class SinkRecorder {
public:
    // Returns once the recorder is listening.
    SinkRecorder(const SoundServer& server, const std::string& path,
                 RecorderPace pace = RecorderPace::LongCycles);
    // Stops it after letting the last sound through.
    std::string stop();
    // The notes of when the samples were heard.
    std::string times_path() const { return path_ + ".times"; }
    const std::string& path() const { return path_; }

protected:
    // Starts the recorder `arguments` name, into `path`, and goes on.
    SinkRecorder(std::vector<std::string> arguments, const SoundServer& server, const std::string& path);
    const BackgroundProcess& recorder() const { return recorder_; }

private:
    std::string path_;
    BackgroundProcess recorder_;
};

// A sink of the test's own on a PipeWire server, made its default, which
// records what is played to it, heard after the latency it reports: none
// until grow_latency(), as a sound card's sink whose latency grows when its
// stream moves to headphones that hold more.
class GrowingLatencySink : public SinkRecorder {
public:
    // What each grow_latency() adds.
    static constexpr std::chrono::milliseconds latency_step{100};

    // Returns once the sink is the server's default.
    GrowingLatencySink(const SoundServer& server, const std::string& path);
    // Its latency grows by latency_step, at once.
    void grow_latency() const;
};

}  // namespace qx_test
