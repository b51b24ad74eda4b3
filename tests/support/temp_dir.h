// Fresh directories for a run's files, under TMPDIR (or /tmp), removed when
// the program ends.
#pragma once

#include <string>

namespace qx_test {

// Asked once, when the program ends: true to keep every directory made, and
// name each on stderr, for a look at what a failed run left.
using KeepTempDirs = bool (*)();

// For a run that keeps nothing, such as a bench: false.
bool keep_none();

// A fresh directory. The first call's `keep` decides for all of them; it
// must still be callable when the program ends.
std::string make_temp_dir(KeepTempDirs keep);

}  // namespace qx_test
