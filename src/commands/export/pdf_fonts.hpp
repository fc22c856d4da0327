// The fonts a PDF export embeds for characters the standard Helvetica faces cannot show: DejaVu
// Sans for Latin beyond WinAnsi, Greek, Cyrillic and symbols; Droid Sans Fallback and WenQuanYi
// Micro Hei for Chinese, Japanese and Korean. Each face of the layout has its own order of files to
// try, starting with the DejaVu face that matches it.
#pragma once

#include "commands/export/pdf_layout.hpp"

#include <array>
#include <cstddef>
#include <filesystem>
#include <vector>

namespace penmar {

struct PdfFontFile {
    std::filesystem::path path;
    unsigned collection_index = 0;  // the font's place in a TrueType collection (.ttc); 0 for a .ttf
};

struct PdfFallbackFonts {
    std::vector<PdfFontFile> files;
    // For each `PdfFace`, the indices into `files` to try, in order.
    std::array<std::vector<std::size_t>, 4> chains;

    const std::vector<std::size_t>& chain(PdfFace face) const { return chains[static_cast<std::size_t>(face)]; }
};

// The fonts at the paths Debian's font packages install them to (the packages are dependencies of
// the program). A fixed list rather than a fontconfig query: the export needs TrueType outlines,
// which libharu can embed, and fontconfig may answer with a CFF font or a substitute of another
// design, depending on the machine. A file that is not installed is passed over: the characters
// only it would show print as "?", as those no font has do.
const PdfFallbackFonts& debian_fallback_fonts();

}  // namespace penmar
