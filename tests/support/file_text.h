// What a file holds, read whole.
#pragma once

#include <string>

namespace qx_test {

// The file's bytes; "" if it cannot be read.
std::string read_file(const std::string& path);

}  // namespace qx_test
