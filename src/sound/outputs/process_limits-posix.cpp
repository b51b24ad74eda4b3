#include "sound/outputs/process_limits.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

namespace qx {

namespace {

// Descriptors a sound library takes as it connects (sockets, pipes, event
// descriptors, shared memory), and the file stderr is held aside in.
constexpr int files_needed = 8;

// Address space the sound libraries map as they connect (libpulse's shared
// memory pool alone is 64 MiB), with room to spare.
constexpr std::size_t memory_needed = std::size_t{256} << 20;

constexpr rlim_t mebibyte = rlim_t{1} << 20;

}  // namespace

std::string too_few_files()
{
    int opened[files_needed];
    int count = 0;
    int error = 0;
    for (; count < files_needed; ++count) {
        opened[count] = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (opened[count] < 0) {
            error = errno;
            break;
        }
    }
    for (int i = 0; i < count; ++i)
        close(opened[i]);
    if (error == 0)
        return {};
    std::string why = std::strerror(error);
    rlimit limit;
    if (error == EMFILE && getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        why += " (at most " + std::to_string(limit.rlim_cur) + ")";
    return why;
}

std::string too_little_memory()
{
    rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return {};
    void* room = mmap(nullptr, memory_needed, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (room != MAP_FAILED) {
        munmap(room, memory_needed);
        return {};
    }
    return "too little memory (at most " + std::to_string(limit.rlim_cur / mebibyte) + " MiB of address space)";
}

}  // namespace qx
