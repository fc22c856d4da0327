#include "commands/export/pdf_layout.hpp"

#include "commands/export/line_feeds.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace penmar {
namespace {

// Every step of the cursor is one single-precision operation, so the page breaks fall exactly
// where the layout rules put them (the 44th body line of a page at 35.1 mm, the 45th on the next).
constexpr float chapter_title_advance = 10.0f;
constexpr float body_line_advance = 5.5f;
constexpr float block_spacing = 3.0f;
constexpr float chapter_spacing = 8.0f;
constexpr float chapter_title_size = 16.0f;
constexpr float body_size = 11.0f;

PdfFace body_face(const ExportBlock& block) {
    bool bold = false;
    bool italic = false;
    for (const auto& run : block.runs) {
        bold = bold || run.bold;
        italic = italic || run.italic;
    }
    if (bold && italic) return PdfFace::HelveticaBoldOblique;
    if (bold) return PdfFace::HelveticaBold;
    if (italic) return PdfFace::HelveticaOblique;
    return PdfFace::Helvetica;
}

class Cursor {
public:
    explicit Cursor(PdfLayout& layout) : layout_(layout) {}

    // Starts a new page unless an element of `advance` still fits above the bottom limit.
    void make_room(float advance) {
        if (y_ - advance < pdf_bottom_limit_mm) {
            ++layout_.page_count;
            y_ = pdf_top_baseline_mm;
        }
    }
    void place(std::string text, PdfFace face, float size) {
        layout_.lines.push_back({layout_.page_count - 1, pdf_left_margin_mm, y_, face, size, std::move(text)});
    }
    void advance(float amount) { y_ = y_ - amount; }

private:
    PdfLayout& layout_;
    float y_ = pdf_top_baseline_mm;
};

// A heading's line is laid out as it stands, each tab a tab's width of spaces.
std::string tabs_as_spaces(std::string_view line) {
    std::string out;
    bool first = true;
    for (const auto piece : pieces_between_tabs(line)) {
        if (!first) out.append(pdf_tab_spaces, ' ');
        out += piece;
        first = false;
    }
    return out;
}

}  // namespace

std::vector<std::string> wrap_words(std::string_view text, std::size_t width) {
    std::vector<std::string> lines;
    std::string current;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < length) {
        // Skip white space, counting its tabs, then take the word up to the next white space.
        std::size_t tabs = 0;
        while (i < length) {
            std::int32_t next = i;
            UChar32 c;
            U8_NEXT(bytes, next, length, c);
            if (c >= 0 && u_isUWhiteSpace(c)) {
                if (c == '\t') ++tabs;
                i = next;
                continue;
            }
            break;
        }
        if (i >= length) break;
        const std::int32_t word_start = i;
        while (i < length) {
            std::int32_t next = i;
            UChar32 c;
            U8_NEXT(bytes, next, length, c);
            if (c >= 0 && u_isUWhiteSpace(c)) break;
            i = next;
        }
        const std::string_view word = text.substr(static_cast<std::size_t>(word_start), static_cast<std::size_t>(i - word_start));
        const std::size_t gap = tabs > 0 ? tabs * pdf_tab_spaces : (current.empty() ? 0 : 1);
        if (!current.empty() && current.size() + gap + word.size() > width) {
            lines.push_back(std::move(current));
            current = word;
        } else {
            current.append(gap, ' ');
            current += word;
        }
    }
    if (!current.empty()) lines.push_back(std::move(current));
    if (lines.empty()) lines.emplace_back();
    return lines;
}

PdfLayout layout_pdf(const std::vector<ExportChapter>& chapters) {
    PdfLayout layout;
    Cursor cursor(layout);
    for (const auto& chapter : chapters) {
        cursor.make_room(chapter_title_advance);
        cursor.place(chapter.title, PdfFace::HelveticaBold, chapter_title_size);
        cursor.advance(chapter_title_advance);
        for (const auto& block : chapter.blocks) {
            std::string text;
            for (const auto& run : block.runs) text += run.text;
            if (text.empty()) continue;
            // A line feed ends the line: a heading goes on on the next line of its own size, a
            // paragraph starts its next line, which wraps on its own.
            if (block.kind == BlockKind::Heading) {
                const float size = block.level < 3 ? 14.0f : 12.0f;
                const float advance = size * 0.6f + 3.0f;
                for (const auto line : lines_of(text)) {
                    cursor.make_room(advance);
                    if (!line.empty()) cursor.place(tabs_as_spaces(line), PdfFace::HelveticaBold, size);
                    cursor.advance(advance);
                }
                continue;
            }
            const PdfFace face = body_face(block);
            for (const auto written_line : lines_of(text)) {
                for (auto& line : wrap_words(written_line)) {
                    cursor.make_room(body_line_advance);
                    if (!line.empty()) cursor.place(std::move(line), face, body_size);
                    cursor.advance(body_line_advance);
                }
            }
            cursor.advance(block_spacing);
        }
        cursor.advance(chapter_spacing);
    }
    return layout;
}

}  // namespace penmar
