#include "compiled_locale.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "spawn.h"

namespace qx_test {

bool compile_locale(const std::string& source, const std::string& charmap, const std::string& path)
{
    // Its notes on the character set say nothing the caller needs. Each
    // stream a descriptor of its own: spawn closes it in the child once the
    // child has taken it.
    const int quiet_output = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const int quiet_errors = open("/dev/null", O_WRONLY | O_CLOEXEC);
    pid_t pid = -1;
    if (quiet_output >= 0 && quiet_errors >= 0) {
        SpawnRequest request;
        request.argv = {QX_LOCALEDEF, "-i", source, "-f", charmap, path};
        request.output = quiet_output;
        request.errors = quiet_errors;
        pid = spawn(request);
    }
    for (int fd : {quiet_output, quiet_errors})
        if (fd >= 0)
            close(fd);
    if (pid < 0)
        return false;
    const int status = wait_exit(pid, until_it_ends).status;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace qx_test
