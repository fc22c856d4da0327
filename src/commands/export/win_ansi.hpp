// Text for the standard PDF fonts, whose encoding is WinAnsiEncoding (code page 1252).
#pragma once

#include <optional>

namespace penmar {

// The WinAnsi byte of a character: printable ASCII and Latin-1 as themselves, and the typographic
// quotes, dashes, ellipsis, euro and the other characters of 0x80 to 0x9F at their codes. Nothing
// for a character the encoding lacks, and nothing for control characters, which have no glyph.
std::optional<char> win_ansi_byte(char32_t c);

}  // namespace penmar
