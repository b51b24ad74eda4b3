// What a console's rows hold once text has been written to it, worked out
// independently of the console: the web page's console of a given width (a
// line feed also returns the cursor to the row's start), with every
// row scrolled back kept.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qx_test {

// The lines of a terminal `columns` wide after `screen` (UTF-8 text, one
// column per character, as as_on_terminal gives it) has been written to
// it. Each is "|", or "+" where it goes on from the line before (the text
// wrapped), then its text up to the last cell written, with blanks for the
// cells before that were never written (passed by a tab). Empty lines at
// the end are left out.
//
// Bell does nothing; backspace moves back one cell but not past the line's
// start, and from just past the last column to the column before the last;
// tab moves to the next multiple of 8 (at most the last column); carriage
// return to the line's start; line feed to the start of the next line. A
// character that does not fit on the line goes to the start of the next.
std::vector<std::string> terminal_lines(const std::string& screen, std::size_t columns);

}  // namespace qx_test
