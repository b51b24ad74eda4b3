// Locales for running programs as users in other countries have them.
#pragma once

#include <string>
#include <vector>

namespace qx_test {

// The name under which locale_environment() makes a Latin-1 locale.
extern const char latin1[];

// The environment that puts `locale` in place: LC_ALL, and for latin1 a
// locale (en_US.ISO-8859-1) compiled with localedef into `dir`. Empty if
// the locale cannot be made here.
std::vector<std::string> locale_environment(const std::string& locale, const std::string& dir);

// The environment for qx in `locale` with no sound output at all (see
// without_sound_server), the locale's and the settings' files in `dir`.
// Empty if the locale cannot be made here.
std::vector<std::string> silent_environment(const std::string& locale, const std::string& dir);

}  // namespace qx_test
