/*
 * Loops over write() until no bytes are left; a size of zero succeeds without a call.
 */
#include "write_all.h"

#include <cerrno>
#include <unistd.h>

namespace qx {

bool write_all(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            // Interrupted before any byte was written, so the same range is retried.
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace qx
