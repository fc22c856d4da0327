// The TrueType program embedded for a font: the glyphs the text uses, with the tables a PDF reader
// draws them with and nothing else.
#pragma once

#include <hpdf.h>

#include <filesystem>
#include <optional>
#include <string>

namespace penmar {

// libharu marks the glyphs a text uses, and of a composite glyph (one drawn from parts, as most
// ideographs of the CJK fonts are) only the parts one level down, and only when their number is
// below 32,768, so many characters printed partly or not at all. Its own copy of the font also
// carries the whole character map, the glyph names and the naming table, about 50 KB compressed
// per font, none of which a reader uses with the code-to-glyph map of the PDF.
//
// Builds the program from the font file: every part, at any depth, of every marked glyph; the
// outline, metric and hinting tables with the unmarked glyphs left empty. None when the file
// cannot be read as the font libharu loaded.
std::optional<std::string> subset_font_program(HPDF_FontDef definition, const std::filesystem::path& font_file);

}  // namespace penmar
