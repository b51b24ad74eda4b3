// A test's own directory for its files.
#pragma once

#include <string>

#include "temp_dir.h"

namespace qx_test {

// A fresh directory for one test's files, removed when the program ends:
// all of them after a pass, none after a failure, so that what the failing
// test left (its output, its recording, its server's logs) can be looked at.
std::string make_temp_dir();

}  // namespace qx_test
