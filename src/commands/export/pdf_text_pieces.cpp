/*
 * Walks a line one UTF-8 character at a time and gives each to the standard face or to a fallback
 * font, in text order. `PieceBuilder` joins neighbours of one font, so "a", a character only font
 * 0 has, and "b" give three pieces. An error from `pick` ends the split and no pieces are
 * returned.
 */
#include "commands/export/pdf_text_pieces.hpp"

#include "commands/export/win_ansi.hpp"

#include <unicode/utf8.h>

#include <cstdint>

namespace penmar {
namespace {

class PieceBuilder {
public:
    explicit PieceBuilder(std::size_t max_bytes) : max_bytes_(max_bytes) {}

    void add(std::optional<std::size_t> font, std::string_view bytes) {
        // The limit is checked before a whole character is added, so a piece never ends inside a
        // UTF-8 sequence.
        if (pieces_.empty() || pieces_.back().fallback != font || pieces_.back().text.size() + bytes.size() > max_bytes_)
            pieces_.push_back({font, {}});
        pieces_.back().text += bytes;
    }
    std::vector<PdfTextPiece> take() { return std::move(pieces_); }

private:
    std::size_t max_bytes_;
    std::vector<PdfTextPiece> pieces_;
};

}  // namespace

std::expected<std::vector<PdfTextPiece>, std::string> split_by_font(std::string_view line, const PickFallbackFont& pick,
                                                                   std::size_t max_piece_bytes) {
    PieceBuilder pieces(max_piece_bytes);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(line.data());
    const auto length = static_cast<std::int32_t>(line.size());
    for (std::int32_t i = 0; i < length;) {
        const std::int32_t start = i;
        UChar32 c;
        // Moves `i` past the character and sets `c` negative for malformed bytes.
        U8_NEXT(bytes, i, length, c);
        if (c < 0) {
            pieces.add(std::nullopt, "?");
            continue;
        }
        if (c >= 0x09 && c <= 0x0D) {
            pieces.add(std::nullopt, " ");
            continue;
        }
        if (c < 0x20 || c == 0x7F) continue;
        if (const auto byte = win_ansi_byte(static_cast<char32_t>(c))) {
            // `add` copies the byte, so the view of this local need not last.
            pieces.add(std::nullopt, std::string_view(&*byte, 1));
            continue;
        }
        auto font = pick(static_cast<char32_t>(c));
        if (!font) return std::unexpected(font.error());
        if (*font) pieces.add(*font, line.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
        else pieces.add(std::nullopt, "?");
    }
    return pieces.take();
}

}  // namespace penmar
