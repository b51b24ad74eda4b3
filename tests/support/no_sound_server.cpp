/*
 * Builds environment settings that point sound clients at paths inside a test's directory, where
 * no server is, and the line qx is expected to print as a result. The PulseAudio address comes
 * from one helper, so the setting and the expected message cannot disagree.
 */
#include "no_sound_server.h"

#include <utility>

namespace qx_test {

std::string no_pipewire_server(const std::string& dir)
{
    return "PIPEWIRE_RUNTIME_DIR=" + dir + "/no-pipewire";
}

namespace {

std::string no_pulse_server(const std::string& dir)
{
    return "unix:" + dir + "/no-server";
}

}  // namespace

std::vector<std::string> no_sound_server(const std::string& dir, std::vector<std::string> more)
{
    // Added after `more`, these win over the same names in it where environment_with applies the
    // list, since it keeps the later.
    more.push_back("PULSE_SERVER=" + no_pulse_server(dir));
    more.push_back(no_pipewire_server(dir));
    return more;
}

std::vector<std::string> without_sound_server(const std::string& dir, std::vector<std::string> more)
{
    std::vector<std::string> settings = no_sound_server(dir, std::move(more));
    // An empty ALSA configuration: no device at all.
    settings.push_back("ALSA_CONFIG_PATH=/dev/null");
    return settings;
}

std::string without_sound_server_line(const std::string& dir)
{
    return "qx: no sound output (PulseAudio at " + no_pulse_server(dir)
           + ": Connection refused; ALSA default: No such file or directory: Unknown PCM default); the show plays "
             "silently\n";
}

}  // namespace qx_test
