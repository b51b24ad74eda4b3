// Standard input, output and error that are closed when qx starts.
#pragma once

namespace qx {

// Opens each of descriptors 0, 1 and 2 that is closed on /dev/null, as
// careful Unix programs do before anything else opens a file: otherwise the
// next descriptor opened (a sound library's pipe or socket) takes its number,
// and the pause reads it or the show writes into it as if it were the
// console. Call first thing, while the program has no other descriptors.
void open_closed_standard_descriptors();

}  // namespace qx
