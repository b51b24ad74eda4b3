// A private PulseAudio server of a test's own (scripts/pulse-test-server.sh):
// a null sink at 48 kHz mono, whose monitor records what is played.
#pragma once

#include <string>
#include <sys/types.h>

namespace qx_test {

// The sink, and the source that records it.
constexpr const char* test_sink = "qx_test";
constexpr const char* test_sink_monitor = "qx_test.monitor";

// PULSE_SERVER for the server that lives in `dir`.
std::string pulse_address(const std::string& dir);

class PulseServer {
public:
    // Starts a server in `dir`, which it makes or empties; throws with the
    // script's complaint if it cannot.
    explicit PulseServer(std::string dir);
    ~PulseServer();
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    std::string address() const { return pulse_address(dir_); }
    pid_t pid() const;

private:
    std::string dir_;
};

}  // namespace qx_test
