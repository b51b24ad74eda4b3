// The environment a test gives the program it starts.
#pragma once

#include <string>
#include <vector>

namespace qx_test {

// This process's environment with `overrides` (NAME=value) put in, in
// order: of two of the same name, the later.
std::vector<std::string> environment_with(const std::vector<std::string>& overrides);

}  // namespace qx_test
