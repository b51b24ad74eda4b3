// Reads and writes that wait for their descriptor whatever its mode. A
// terminal's file description is shared by every program on the terminal,
// and one of them may have left it non-blocking: a write to a terminal held
// by Ctrl-S, or a read before a key is typed, then fails at once (EAGAIN)
// instead of waiting. These wait for the descriptor (poll) and go on, and
// leave its flags as they were. All are async-signal-safe.
#pragma once

#include <cstddef>
#include <sys/types.h>

namespace qx {

// Writes all `size` bytes to `fd`, retrying after interruptions and partial
// writes. Returns false on any other failure.
bool write_all(int fd, const char* data, std::size_t size);

// Reads up to `size` bytes from `fd` as a blocking read would: waits until
// some are there or the input ends. Returns what read(2) returns, but never
// fails with EINTR or EAGAIN.
ssize_t read_waiting(int fd, void* buffer, std::size_t size);

// Reads one byte from `fd` as read_waiting does. False if none came: end of
// file or an error.
bool read_byte(int fd, unsigned char& byte);

}  // namespace qx
