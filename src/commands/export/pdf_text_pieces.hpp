// One line of a PDF export cut into the pieces each font shows: the standard Helvetica face for
// every character WinAnsi has, an embedded fallback font for the others.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace penmar {

// libharu takes at most 65,535 bytes of text per call; a longer line is shown as several pieces in
// one text object, each continuing where the last one ended.
inline constexpr std::size_t pdf_max_piece_bytes = 65535;

struct PdfTextPiece {
    std::optional<std::size_t> fallback;  // none: the line's standard face; else the fallback font's index
    std::string text;                     // WinAnsi bytes for the standard face, UTF-8 for a fallback font

    bool operator==(const PdfTextPiece&) const = default;
};

// The fallback font that shows a character, none when no font can (it prints as "?"), or the
// writer-facing reason it cannot be known (a font file that cannot be read).
using PickFallbackFont = std::function<std::expected<std::optional<std::size_t>, std::string>(char32_t)>;

// White-space control characters (tab to carriage return) become a space and other control
// characters are dropped: they have no glyph, and a NUL would end the text early. Bytes that are
// not UTF-8 print as "?". Neighbouring characters of one font share a piece.
std::expected<std::vector<PdfTextPiece>, std::string> split_by_font(std::string_view line, const PickFallbackFont& pick,
                                                                   std::size_t max_piece_bytes = pdf_max_piece_bytes);

}  // namespace penmar
