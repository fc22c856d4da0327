// Completes the glyph subset libharu embeds for a TrueType font.
#pragma once

#include <hpdf.h>

#include <filesystem>

namespace penmar {

// libharu embeds only the glyphs a text uses, and of a composite glyph (one drawn from parts, as
// most ideographs of the CJK fonts are) only the parts one level down, and only when their number
// is below 32,768. Every other part is left out and the character prints partly or not at all.
// Adds every part, at any depth, of every glyph marked for embedding. False when the font file
// cannot be read.
bool add_composite_glyph_parts(HPDF_FontDef definition, const std::filesystem::path& font_file);

}  // namespace penmar
