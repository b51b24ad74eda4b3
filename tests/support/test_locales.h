// Locales for running programs as users in other countries have them.
#pragma once

#include <string>
#include <vector>

namespace qx_test {

// The environment for a Latin-1 locale (en_US.ISO-8859-1), compiled with
// localedef into `dir`. Empty if it cannot be made here.
std::vector<std::string> latin1_locale(const std::string& dir);

}  // namespace qx_test
