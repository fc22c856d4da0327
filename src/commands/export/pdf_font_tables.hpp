// Finishing touches to an embedded Unicode font that libharu leaves too big or not quite right.
#pragma once

#include <hpdf.h>

#include <string_view>
#include <vector>

namespace penmar {

// libharu describes a Unicode TrueType font for all 65,536 codes: a width table and a code-to-glyph
// map of every character the font has, tens of kilobytes each. Cut both down to the characters the
// document shows (`used`, indexed by code), and replace libharu's map back to Unicode, which poppler
// rejects as malformed, with one in the form every reader understands. False when libharu refused.
bool fit_font_tables_to_text(HPDF_Font font, HPDF_FontDef definition, const std::vector<bool>& used);

// Gives the font `program` as its embedded TrueType program, in place of the one libharu would
// write. False when libharu refused.
bool embed_font_program(HPDF_Font font, HPDF_FontDef definition, std::string_view program);

}  // namespace penmar
