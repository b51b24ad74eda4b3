// What the pause says, as the command interpreter's `pause` says it on the
// console the show was written for.
#pragma once

namespace qx {

inline constexpr char pause_prompt[] = "Press any key to continue . . . ";

}  // namespace qx
