// Undoing what a Windows C runtime's text mode does to a program's output.
#pragma once

#include <optional>
#include <string>

namespace qx_test {

// The bytes a program wrote through a text-mode stream, given what reached
// the file: the CR put before each LF is taken out again, and a CR the
// program wrote itself stays. Nothing if some LF has no CR before it, as
// output that did not go through text mode would.
std::optional<std::string> from_text_mode(const std::string& written);

}  // namespace qx_test
