// What the pause says: the words of the Windows command interpreter's
// `pause`.
#pragma once

namespace qx {

inline constexpr char pause_prompt[] = "Press any key to continue . . . ";

}  // namespace qx
