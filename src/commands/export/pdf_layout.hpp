// Where every line of a PDF export goes, worked out without touching a PDF: the page, the position
// in millimetres, the face, the size and the text. The emitter only draws what this gives it.
#pragma once

#include "commands/export/export_model.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace penmar {

// In the order the fonts are registered with the document.
enum class PdfFace { HelveticaBold = 0, Helvetica = 1, HelveticaOblique = 2, HelveticaBoldOblique = 3 };

inline constexpr float pdf_page_width_mm = 210.0f;
inline constexpr float pdf_page_height_mm = 297.0f;
inline constexpr float pdf_left_margin_mm = 25.4f;
inline constexpr float pdf_top_baseline_mm = 271.6f;
inline constexpr float pdf_bottom_limit_mm = 25.4f;
inline constexpr std::size_t pdf_wrap_bytes = 80;

struct PdfLine {
    std::size_t page = 0;  // from 0
    float x_mm = 0;
    float y_mm = 0;  // the baseline, from the bottom edge
    PdfFace face = PdfFace::Helvetica;
    float size_pt = 0;
    std::string text;  // UTF-8, as in the manuscript

    bool operator==(const PdfLine&) const = default;
};

struct PdfLayout {
    std::size_t page_count = 1;
    std::vector<PdfLine> lines;
};

// A tab is as wide as this many spaces of its line, as a reader of the EPUB shows one by default.
inline constexpr std::size_t pdf_tab_spaces = 8;

// Splits at Unicode white space and fills lines greedily up to `width` UTF-8 bytes; a longer word
// stands alone. A word goes on after one space, or, where the white space before it holds tabs,
// after `pdf_tab_spaces` spaces for each of them (so tabs before the first word indent it); a line
// that wraps starts with its word. Text without any word gives one empty line.
std::vector<std::string> wrap_words(std::string_view text, std::size_t width = pdf_wrap_bytes);

PdfLayout layout_pdf(const std::vector<ExportChapter>& chapters);

}  // namespace penmar
