// One key from a terminal, read byte by byte so that nothing typed after it
// is taken: what follows stays queued for whoever reads the terminal next.
#pragma once

#include <cwchar>

#include "terminal/terminal_charset.h"

namespace qx {

// How long the next byte of a key may take to follow the one before it.
// Terminals send a key's bytes together, but a slow link can space them out;
// a lone Escape is a key once this passes without a continuation.
const int key_byte_gap_ms = 100;

// Tells, byte by byte, where a key ends. A key is
// - one character: in UTF-8 (and in ASCII, where a terminal that sends bytes
//   from 0x80 up sends UTF-8) its length comes from its lead byte; in another
//   character set the locale says where it ends;
// - one escape sequence as terminals send them for arrows, function keys and
//   the like: ESC [ parameters final byte (ESC [ [ x on the Linux console),
//   ESC O x, or Alt+key as ESC and one character.
class KeyParser {
public:
    explicit KeyParser(TerminalCharset charset);

    // Takes the key's next byte. True once the key is complete.
    bool add(unsigned char byte);

private:
    enum class State { Start, Character, Escape, SequenceStart, Sequence, LinuxFunctionKey, SingleShift };

    bool start_character(unsigned char byte);
    bool continue_character(unsigned char byte);
    bool locale_character_complete(unsigned char byte);

    TerminalCharset charset_;
    State state_ = State::Start;
    int continuation_bytes_ = 0; // still expected, in UTF-8
    std::mbstate_t conversion_ = {};
};

// Reads one key from `terminal`, which is in non-canonical mode with VMIN 1
// and VTIME 0. A key that stops short (a lone Escape) ends when no byte has
// followed for key_byte_gap_ms. False if no key came: end of file or an error.
bool read_key(int terminal, TerminalCharset charset);

}  // namespace qx
