// What qx takes on its command line, as the platform's programs take theirs:
// --help (or -h) and --version, each answered on standard output; anything
// else (an unknown option, an argument) answered with the usage on standard
// error. With nothing, the show.
#pragma once

#include <optional>

namespace qx {

// Exit statuses: a question answered, and a command line qx does not take.
inline constexpr int answered_status = 0;
inline constexpr int usage_status = 2;

// Answers the command line `argc`, `argv` if it asks for anything but the
// show, and says what qx is then to exit with; nothing if it is to play the
// show.
std::optional<int> answer_command_line(int argc, char* argv[]);

}  // namespace qx
