#pragma once

#include <cstddef>

namespace qx {

// Writes all `size` bytes to `fd`, retrying after interruptions and partial
// writes. Returns false on any other failure.
bool write_all(int fd, const char* data, std::size_t size);

}  // namespace qx
