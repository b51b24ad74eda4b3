/*
 * Drives a shell by typing into its terminal and using the prompt text as the sign that it is
 * ready. Places are byte offsets into output that only grows: run() notes one before typing, and
 * output_of() searches on from there for the echo and the next prompt.
 */
#include "interactive_shell.h"

#include "timeouts.h"

namespace qx_test {

namespace {

std::vector<std::string> shell_argv(const std::string& shell)
{
    // Without its startup files bash keeps the PS1 given in the environment.
    if (shell == "bash")
        return {"/bin/bash", "--norc", "--noprofile", "-i"};
    return {"/bin/" + shell, "-i"};
}

std::vector<std::string> shell_environment(std::vector<std::string> environment)
{
    environment.push_back(std::string("PS1=") + InteractiveShell::prompt);
    environment.push_back("HISTFILE=");
    return environment;
}

}  // namespace

const char InteractiveShell::prompt[] = "shell> ";

InteractiveShell::InteractiveShell(const std::string& shell, const std::vector<std::string>& environment)
    : pty_(shell_argv(shell), shell_environment(environment))
{
}

bool InteractiveShell::wait_for_prompt(std::size_t from, std::chrono::milliseconds timeout)
{
    return pty_.wait_for(prompt, timeout, from);
}

std::size_t InteractiveShell::run(const std::string& command_line)
{
    // Searching from the last command's offset passes over the prompt it was typed at.
    if (!wait_for_prompt(last_command_at_, reply_timeout))
        return std::string::npos;
    last_command_at_ = pty_.output().size();
    pty_.type(command_line + "\r");
    return last_command_at_;
}

std::string InteractiveShell::output_of(const std::string& command_line)
{
    std::size_t before = run(command_line);
    if (before == std::string::npos)
        return "";
    std::size_t echoed = pty_.output().find("\r\n", before);
    if (echoed == std::string::npos && !pty_.wait_for("\r\n", reply_timeout, before))
        return "";
    // Looked up again, since the wait may have added the line end; 2 steps over "\r\n".
    echoed = pty_.output().find("\r\n", before) + 2;
    if (!wait_for_prompt(echoed, reply_timeout))
        return "";
    std::string written = pty_.output().substr(echoed, pty_.output().find(prompt, echoed) - echoed);
    // bash turns bracketed paste off before a command runs and on after it.
    const std::string paste_mode = "\x1b[?2004";
    std::string text;
    for (std::size_t i = 0; i < written.size(); ++i) {
        if (written.compare(i, paste_mode.size(), paste_mode) == 0) {
            // Seven bytes on is the h or l, which the loop's ++i then passes.
            i += paste_mode.size(); // and the h or l after it
            continue;
        }
        if (written[i] != '\r')
            text += written[i];
    }
    return text;
}

}  // namespace qx_test
