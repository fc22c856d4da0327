/*
 * Finds, loads and embeds the fonts for characters that need a fallback. pick takes the first file
 * in a face's chain that has a glyph and marks the character as used, font makes the document's
 * font from a picked file, and finish embeds a program fitted to the marked characters. finish
 * must therefore come after the last pick and font. The state of each file lies in files_, at the
 * index the file has in fonts_.files.
 */
#include "commands/export/pdf_embedded_fonts.hpp"

#include "commands/export/pdf_font_tables.hpp"
#include "commands/export/pdf_font_program.hpp"

#include <hpdf_doc.h>
#include <hpdf_fontdef.h>

#include <system_error>

namespace penmar {

PdfEmbeddedFonts::PdfEmbeddedFonts(HPDF_Doc doc, const PdfFallbackFonts& fonts, PdfLibraryErrors& errors)
    : doc_(doc), fonts_(fonts), errors_(errors), files_(fonts.files.size()) {}

// Loads a file when it is first needed. A missing file counts as success and is only noted in its
// state, which the caller has to check; a file that is there but cannot be loaded is an error.
std::expected<void, std::string> PdfEmbeddedFonts::load(std::size_t index) {
    File& file = files_[index];
    if (file.state != FileState::NotLoaded) return {};
    const PdfFontFile& source = fonts_.files[index];
    std::error_code error;
    // With the error code argument a failed check returns false and does not throw, so an
    // unreachable path counts as missing.
    if (!std::filesystem::is_regular_file(source.path, error)) {
        file.state = FileState::Missing;
        return {};
    }
    errors_.set_step("loading the font file " + source.path.string());
    const std::string path = source.path.string();
    // A .ttc file is a collection of several fonts, so it needs the index of the one to take.
    file.name = source.path.extension() == ".ttc"
                    ? HPDF_LoadTTFontFromFile2(doc_, path.c_str(), source.collection_index, HPDF_TRUE)
                    : HPDF_LoadTTFontFromFile(doc_, path.c_str(), HPDF_TRUE);
    if (file.name) file.definition = HPDF_Doc_FindFontDef(doc_, file.name);
    if (!file.definition) return std::unexpected(errors_.text(doc_));
    file.state = FileState::Loaded;
    return {};
}

std::expected<std::optional<std::size_t>, std::string> PdfEmbeddedFonts::pick(PdfFace face, char32_t c) {
    auto& picked = picked_[static_cast<std::size_t>(face)];
    // "No font" is remembered as well, so the chain is walked once for each face and character. A
    // known choice was marked as used when it was found.
    if (const auto known = picked.find(c); known != picked.end()) return known->second;

    std::optional<std::size_t> choice;
    // libharu writes Unicode text as 16-bit codes, so a character beyond the Basic Multilingual
    // Plane (emoji, the rarest ideographs) cannot be shown by any font. A font file that is not
    // installed shows nothing either: the export goes on with the fonts that are there.
    if (c <= 0xFFFF) {
        for (const std::size_t index : fonts_.chain(face)) {
            if (auto loaded = load(index); !loaded) return std::unexpected(loaded.error());
            File& file = files_[index];
            if (file.state == FileState::Missing) continue;
            // Glyph 0 is the TrueType glyph for a missing character, so the search goes on with
            // the next file.
            if (HPDF_TTFontDef_GetGlyphid(file.definition, static_cast<HPDF_UINT16>(c)) != 0) {
                choice = index;
                file.used[c] = true;
                break;
            }
        }
    }
    picked.emplace(c, choice);
    return choice;
}

// The index must come from pick, because the name used here is set when the file is loaded. The
// font is made once and then reused.
std::expected<HPDF_Font, std::string> PdfEmbeddedFonts::font(std::size_t index) {
    File& file = files_[index];
    if (file.font) return file.font;
    if (!unicode_encoder_ready_) {
        errors_.set_step("preparing Unicode text");
        // libharu knows the "UTF-8" encoding requested below only after this call, which is needed
        // once for the document.
        if (HPDF_UseUTFEncodings(doc_) != HPDF_OK) return std::unexpected(errors_.text(doc_));
        unicode_encoder_ready_ = true;
    }
    errors_.set_step("embedding the font " + fonts_.files[index].path.string());
    file.font = HPDF_GetFont(doc_, file.name, "UTF-8");
    if (!file.font) return std::unexpected(errors_.text(doc_));
    return file.font;
}

std::expected<void, std::string> PdfEmbeddedFonts::finish() {
    for (std::size_t index = 0; index < files_.size(); ++index) {
        File& file = files_[index];
        // pick may load a file only to find that it lacks the character. Without a font made from
        // it no text uses it, and nothing is embedded.
        if (!file.font) continue;
        const std::filesystem::path& path = fonts_.files[index].path;
        errors_.set_step("embedding the font " + path.string());
        if (!fit_font_tables_to_text(file.font, file.definition, file.used)) return std::unexpected(errors_.text(doc_));
        // Last, once every glyph the text shows is marked.
        const auto program = subset_font_program(file.definition, path);
        if (!program)
            return std::unexpected(errors_.text_for_reason("the file could not be read as the font loaded before"));
        if (!embed_font_program(file.font, file.definition, *program)) return std::unexpected(errors_.text(doc_));
    }
    return {};
}

}  // namespace penmar
