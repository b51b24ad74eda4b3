#include "terminal/key_pause.h"

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "terminal/descriptor_io.h"
#include "terminal/pause_prompt.h"
#include "terminal/terminal_charset.h"
#include "terminal/terminal_key.h"
#include "terminal/terminal_session.h"

namespace qx {

namespace {

// Any byte will do, and so does the end of the input or an error.
void wait_for_byte(int input)
{
    unsigned char byte;
    read_byte(input, byte);
}

// The terminal the key is read from, as less writes its prompt there:
// stdout and stderr may go anywhere. Without one, stderr.
int open_prompt_output()
{
    int terminal = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    return terminal >= 0 ? terminal : STDERR_FILENO;
}

}  // namespace

void wait_for_key(int input)
{
    if (!isatty(input)) {
        wait_for_byte(input);
        return;
    }
    // Another session's terminal: its keys are its shell's, and the show
    // goes on at once, as at the end of input.
    if (!is_own_terminal(input))
        return;
    int prompt = open_prompt_output();
    if (hold_terminal_for_pause(input, prompt, pause_prompt)) {
        // A terminal that gives no key has hung up: qx ends as a hang-up
        // ends it (it goes on only where hang-ups are ignored, as under
        // nohup).
        if (!read_key(input, terminal_charset()))
            raise(SIGHUP);
        write_all(prompt, "\n", 1);
        hold_terminal_for_show();
    } else {
        wait_for_byte(input);
    }
    if (prompt != STDERR_FILENO)
        close(prompt);
}

}  // namespace qx
