// How the original console showed control characters: as code page 437
// glyphs. A Unix terminal would act on them instead (ESC starts escape
// sequences that can switch character sets, retitle the window or make the
// terminal type answers into the shell), so qx shows the glyphs.
#pragma once

namespace qx {

// The UTF-8 glyph for a byte that a terminal must not be sent raw, or nullptr
// for a byte to send as it is. Bell, backspace, tab, line feed and carriage
// return are sent as they are: the original console acted on them too.
const char* terminal_glyph(unsigned char byte);

}  // namespace qx
