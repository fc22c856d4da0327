// The fonts a PDF export embeds for characters the standard Helvetica faces cannot show: DejaVu
// Sans for Latin beyond WinAnsi, Greek, Cyrillic and symbols; Droid Sans Fallback and WenQuanYi
// Micro Hei for Chinese, Japanese and Korean. Each face of the layout has its own order of files to
// try, starting with the DejaVu face that matches it.
#pragma once

#include "commands/export/pdf_layout.hpp"

#include <array>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace penmar {

struct PdfFontFile {
    std::string name;  // as the writer knows it, for messages: "DejaVu Sans Bold"
    std::filesystem::path path;
    unsigned collection_index = 0;  // the font's place in a TrueType collection (.ttc); 0 for a .ttf
    std::string package;            // the Debian package that installs the file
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
// design, depending on the machine.
const PdfFallbackFonts& debian_fallback_fonts();

}  // namespace penmar
