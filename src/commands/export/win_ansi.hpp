// Text for the standard PDF fonts, whose encoding is WinAnsiEncoding (code page 1252).
#pragma once

#include <string>
#include <string_view>

namespace penmar {

// Maps UTF-8 text to WinAnsi bytes: ASCII and Latin-1 as themselves, and the typographic quotes,
// dashes, ellipsis, euro and the other characters of 0x80 to 0x9F to their codes. White-space
// control characters become a space and other control characters are dropped (they have no glyph
// and a NUL would end the text early). A character the encoding lacks becomes "?", so a reader
// sees that something is missing rather than a word quietly losing a letter.
std::string to_win_ansi(std::string_view utf8);

}  // namespace penmar
