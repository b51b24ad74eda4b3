// Locales compiled with localedef into a directory of the caller's, for a
// program to find there by LOCPATH: as users in other countries have them
// where this machine has them not installed.
#pragma once

#include <string>

namespace qx_test {

// Compiles the locale `source` (localedef's -i, such as en_US) in the
// character set `charmap` (its -f, such as ISO-8859-1) to `path`, which
// names it inside the directory. False if it cannot be made here.
bool compile_locale(const std::string& source, const std::string& charmap, const std::string& path);

}  // namespace qx_test
