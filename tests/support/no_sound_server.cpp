/*
 * Builds environment lists on top of each other: the servers' settings go after the caller's own,
 * and the ALSA setting after those. The paths named under `dir` are not created here.
 */
#include "no_sound_server.h"

#include <utility>

namespace qx_test {

std::string no_pipewire_server(const std::string& dir)
{
    return "PIPEWIRE_RUNTIME_DIR=" + dir + "/no-pipewire";
}

std::vector<std::string> no_sound_server(const std::string& dir, std::vector<std::string> more)
{
    // An explicit address keeps the client from looking for the user's server.
    more.push_back("PULSE_SERVER=unix:" + dir + "/no-server");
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

}  // namespace qx_test
