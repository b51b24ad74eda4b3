#include "terminal/descriptor_io.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace qx {

namespace {

// After EAGAIN: waits until `fd` is ready for `events`, or has something to
// say about itself (an error, a hangup), which the next read or write then
// reports. False if it cannot be waited for.
bool wait_for(int fd, short events)
{
    pollfd ready = {fd, events, 0};
    for (;;) {
        int result = poll(&ready, 1, -1);
        if (result > 0)
            return (ready.revents & POLLNVAL) == 0;
        if (result < 0 && errno != EINTR)
            return false;
    }
}

}  // namespace

bool write_all(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            if ((errno == EAGAIN || errno == EWOULDBLOCK) && wait_for(fd, POLLOUT))
                continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

ssize_t read_waiting(int fd, void* buffer, std::size_t size)
{
    for (;;) {
        ssize_t got = ::read(fd, buffer, size);
        if (got >= 0)
            return got;
        if (errno == EINTR)
            continue;
        if ((errno == EAGAIN || errno == EWOULDBLOCK) && wait_for(fd, POLLIN))
            continue;
        return got;
    }
}

bool read_byte(int fd, unsigned char& byte)
{
    return read_waiting(fd, &byte, 1) == 1;
}

}  // namespace qx
