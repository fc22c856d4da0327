// The fallback fonts of one PDF document: which one shows a character, loaded from its file only
// when a character needs it and embedded only when text is shown in it, so a manuscript that
// WinAnsi covers needs no font file at all.
#pragma once

#include "commands/export/pdf_fonts.hpp"
#include "commands/export/pdf_layout.hpp"
#include "commands/export/pdf_library_errors.hpp"

#include <hpdf.h>

#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace penmar {

class PdfEmbeddedFonts {
public:
    PdfEmbeddedFonts(HPDF_Doc doc, const PdfFallbackFonts& fonts, PdfLibraryErrors& errors);

    // The first installed font of the face's chain that has a glyph for `c`; none when no installed
    // font has one (the character prints as "?"). Fails only for a font file that cannot be read.
    std::expected<std::optional<std::size_t>, std::string> pick(PdfFace face, char32_t c);

    // The document's font for a picked file, made on its first use.
    std::expected<HPDF_Font, std::string> font(std::size_t file);

    // Cuts each embedded font down to the characters shown (its tables and its TrueType program)
    // and gives it a map back to Unicode that every reader understands. Once, after the last text
    // is placed.
    std::expected<void, std::string> finish();

private:
    enum class FileState { NotLoaded, Missing, Loaded };
    struct File {
        FileState state = FileState::NotLoaded;
        const char* name = nullptr;  // libharu's name of the loaded font
        HPDF_FontDef definition = nullptr;
        HPDF_Font font = nullptr;
        std::vector<bool> used = std::vector<bool>(0x10000);  // by character: picked for this file
    };

    std::expected<void, std::string> load(std::size_t file);

    HPDF_Doc doc_;
    const PdfFallbackFonts& fonts_;
    PdfLibraryErrors& errors_;
    std::vector<File> files_;
    std::array<std::unordered_map<char32_t, std::optional<std::size_t>>, 4> picked_;
    bool unicode_encoder_ready_ = false;
};

}  // namespace penmar
