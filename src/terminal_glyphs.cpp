#include "terminal_glyphs.h"

namespace qx {

namespace {

// Code page 437's pictures for bytes 0 to 31; nullptr where the byte acts.
const char* const kGlyphs[32] = {
    nullptr,         // 0: never written
    "\u263A",        // 1 white smiling face
    "\u263B",        // 2 black smiling face
    "\u2665",        // 3 heart
    "\u2666",        // 4 diamond
    "\u2663",        // 5 club
    "\u2660",        // 6 spade
    nullptr,         // 7 bell
    nullptr,         // 8 backspace
    nullptr,         // 9 tab
    nullptr,         // 10 line feed
    "\u2642",        // 11 male sign
    "\u2640",        // 12 female sign
    nullptr,         // 13 carriage return
    "\u266B",        // 14 beamed eighth notes
    "\u263C",        // 15 sun
    "\u25BA",        // 16 right-pointing pointer
    "\u25C4",        // 17 left-pointing pointer
    "\u2195",        // 18 up down arrow
    "\u203C",        // 19 double exclamation mark
    "\u00B6",        // 20 pilcrow
    "\u00A7",        // 21 section sign
    "\u25AC",        // 22 black rectangle
    "\u21A8",        // 23 up down arrow with base
    "\u2191",        // 24 up arrow
    "\u2193",        // 25 down arrow
    "\u2192",        // 26 right arrow
    "\u2190",        // 27 left arrow
    "\u221F",        // 28 right angle
    "\u2194",        // 29 left right arrow
    "\u25B2",        // 30 up-pointing triangle
    "\u25BC",        // 31 down-pointing triangle
};

}  // namespace

const char* terminal_glyph(unsigned char byte)
{
    return byte < 32 ? kGlyphs[byte] : nullptr;
}

}  // namespace qx
