/*
 * Checks how text is broken into lines and how chapters become positioned lines on pages. Small
 * builders turn strings into blocks, the layout call turns chapters into a flat list of lines with
 * page, position, face and size, and the tests look a line up by its text to compare those values.
 * Pages count from zero and heights shrink down the page, from 271.6 mm for the first line. The
 * numbered 80-byte words tie the two halves together: since one fills a line, a count of words is
 * also a count of body lines.
 */
#include "commands/export/pdf_layout.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

namespace penmar {
namespace {

// An 80-byte word, numbered so each line can be told apart; it always fills a line by itself.
std::string long_word(int number) {
    char digits[8];
    // Zero padding keeps the length fixed: 7 becomes "007", and 77 + 3 = 80 bytes. This holds for
    // numbers 0 to 999; a fourth digit would make the word longer than a line.
    std::snprintf(digits, sizeof digits, "%03d", number);
    return std::string(77, 'w') + digits;
}

// Each word is followed by a space, the last one too. Wrapping drops white space at a line's end,
// so the lines found later equal long_word(i) exactly.
std::string words(int from, int count) {
    std::string text;
    for (int i = from; i < from + count; ++i) text += long_word(i) + " ";
    return text;
}

ExportBlock para(const std::string& text, bool bold = false, bool italic = false) {
    return {{{text, bold, italic}}, BlockKind::Paragraph, 0};
}
ExportBlock head(std::uint8_t level, const std::string& text) { return {{{text, false, false}}, BlockKind::Heading, level}; }

// Returns the first line whose whole text matches, so a text looked for should occur once in its
// layout. The pointer refers into the layout's own lines: keep the layout in a named variable for
// as long as the result is used, and check for null first.
const PdfLine* line_with(const PdfLayout& layout, const std::string& text) {
    for (const auto& line : layout.lines)
        if (line.text == text) return &line;
    return nullptr;
}

TEST(WrapWords, Lines) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> lines;
    };
    const std::string word76(76, 'a');
    const std::string word81(81, 'b');
    const std::string tab(pdf_tab_spaces, ' ');
    std::string umlauts;
    // Each umlaut is two bytes, so 27 of them with 26 spaces take 54 + 26 = 80 bytes and fill a
    // line. The 28th would bring it to 83, although the text is just 55 characters long; a count
    // of characters would not wrap here.
    for (int i = 0; i < 28; ++i) umlauts += "\xC3\xBC ";
    std::string line27;
    for (int i = 0; i < 27; ++i) line27 += i ? " \xC3\xBC" : "\xC3\xBC";
    // Some literals are split, as in "\xC2\xA0" "c", because a hex escape swallows any hex digit
    // that follows it. In the tab width case 72 bytes, one space and "abc" would fit in 80, but a
    // tab's eight spaces make it 83, so the line wraps.
    const Case cases[] = {
        {"exactly 80 bytes", word76 + " abc", {word76 + " abc"}},
        {"81 bytes wraps", word76 + " abcd", {word76, "abcd"}},
        {"long word alone", "a " + word81 + " b", {"a", word81, "b"}},
        {"white space runs and ends", "  a \n b\xC2\xA0" "c\xE3\x80\x80" "d  ", {"a b c d"}},
        {"a tab is a tab's width of spaces", "Count:\t3", {"Count:" + tab + "3"}},
        {"each tab in white space counts, before the first word too", "\t\tRope \t Tar", {tab + tab + "Rope" + tab + "Tar"}},
        {"a line that wraps at a tab starts with its word", word76 + "\tabc", {word76, "abc"}},
        {"a tab's width counts towards the line's", word76.substr(4) + "\tabc", {word76.substr(4), "abc"}},
        {"tabs after the last word add nothing", "a\t\t", {"a"}},
        {"zero-width space is not white space", "a\xE2\x80\x8B" "b", {"a\xE2\x80\x8B" "b"}},
        {"only white space gives one empty line", " \t ", {""}},
        {"bytes, not characters", umlauts, {line27, "\xC3\xBC"}},
    };
    for (const auto& [name, text, lines] : cases) EXPECT_EQ(wrap_words(text), lines) << name;
}

TEST(LayoutPdf, FirstChapter) {
    const auto layout = layout_pdf({{"One", {para("Hello world")}, 0}});
    ASSERT_EQ(layout.lines.size(), 2U);
    EXPECT_EQ(layout.page_count, 1U);
    const auto& title = layout.lines[0];
    EXPECT_EQ(title.page, 0U);
    EXPECT_FLOAT_EQ(title.x_mm, 25.4f);
    EXPECT_FLOAT_EQ(title.y_mm, 271.6f);
    EXPECT_EQ(title.face, PdfFace::HelveticaBold);
    EXPECT_FLOAT_EQ(title.size_pt, 16.0f);
    const auto& body = layout.lines[1];
    EXPECT_NEAR(body.y_mm, 261.6, 1e-4);
    EXPECT_EQ(body.face, PdfFace::Helvetica);
    EXPECT_FLOAT_EQ(body.size_pt, 11.0f);
    EXPECT_EQ(body.text, "Hello world");
}

// Below the first chapter title 42 body lines fit; a page that begins with body text holds 44,
// the 44th at 35.1 mm, and the paragraph goes on at the top of the next page in the same face.
TEST(LayoutPdf, PageBreaksInAParagraph) {
    const auto layout = layout_pdf({{"One", {para(words(1, 87), false, true)}, 0}});
    EXPECT_EQ(layout.page_count, 3U);
    struct Expected {
        int word;
        std::size_t page;
        double y;
    };
    // Word 42 is 41 steps of 5.5 mm below the first body line: 261.6 - 225.5 = 36.1. Word 43 opens
    // the second page without a title above it, so word 86 is 43 steps below 271.6, at 35.1, and
    // word 87 starts the third page.
    const Expected expected[] = {{1, 0, 261.6}, {42, 0, 36.1}, {43, 1, 271.6}, {86, 1, 35.1}, {87, 2, 271.6}};
    for (const auto& [word, page, y] : expected) {
        const auto* line = line_with(layout, long_word(word));
        ASSERT_NE(line, nullptr) << word;
        EXPECT_EQ(line->page, page) << word;
        EXPECT_NEAR(line->y_mm, y, 1e-3) << word;
        EXPECT_EQ(line->face, PdfFace::HelveticaOblique) << word;
    }
}

TEST(LayoutPdf, Elements) {
    // Must outlive the table below, which keeps a pointer to its characters. At 200 bytes it is
    // far beyond the 80 that wrapped text allows, so finding it as one line proves the title was
    // not broken.
    const std::string long_title(200, 't');
    struct Case {
        const char* name;
        std::vector<ExportChapter> chapters;
        const char* text;  // the line looked at
        std::size_t page;
        double y;
        PdfFace face;
        float size;
    };
    // Heights are written as sums so that each advance stays visible: 10 mm for a chapter title,
    // 5.5 for a body line, 3 after a paragraph and 8 after a chapter. Headings take 11.4 or 10.2
    // mm with no further 3 mm. For example, chapter B after a one-line chapter A lands at 271.6 -
    // 10 - 5.5 - 3 - 8 = 245.1. Bold or italic in one run applies to the whole block, except in
    // headings, which stay bold upright.
    const Case cases[] = {
        // After a level-2 heading (11.4 mm) and a level-3 heading (10.2 mm).
        {"heading level 2 advance", {{"T", {head(2, "H2"), para("after")}, 0}}, "after", 0, 271.6 - 10 - 11.4, PdfFace::Helvetica, 11},
        {"heading level 3 advance", {{"T", {head(3, "H3"), para("after")}, 0}}, "after", 0, 271.6 - 10 - 10.2, PdfFace::Helvetica, 11},
        {"heading sizes", {{"T", {head(0, "H0")}, 0}}, "H0", 0, 261.6, PdfFace::HelveticaBold, 14},
        {"heading of level 9", {{"T", {head(9, "H9")}, 0}}, "H9", 0, 261.6, PdfFace::HelveticaBold, 12},
        {"a heading's own runs do not choose its face", {{"T", {{{{"H", false, true}}, BlockKind::Heading, 1}}, 0}}, "H", 0, 261.6,
         PdfFace::HelveticaBold, 14},
        // 41 lines leave the cursor at 33.1 mm: a body line would fit, a heading of 11.4 mm does not.
        {"heading at the foot of a page moves alone", {{"T", {para(words(1, 41)), head(2, "Foot"), para("next")}, 0}}, "Foot", 1, 271.6,
         PdfFace::HelveticaBold, 14},
        {"the paragraph after it follows on the new page", {{"T", {para(words(1, 41)), head(2, "Foot"), para("next")}, 0}}, "next", 1,
         271.6 - 11.4, PdfFace::Helvetica, 11},
        {"block spacing", {{"T", {para("a"), para("b")}, 0}}, "b", 0, 261.6 - 5.5 - 3, PdfFace::Helvetica, 11},
        {"a chapter without blocks takes 18 mm", {{"A", {}, 0}, {"B", {}, 1}}, "B", 0, 271.6 - 18, PdfFace::HelveticaBold, 16},
        {"next chapter on the same page", {{"A", {para("a")}, 0}, {"B", {}, 1}}, "B", 0, 271.6 - 10 - 5.5 - 3 - 8,
         PdfFace::HelveticaBold, 16},
        {"a block of one space takes a line and the spacing", {{"A", {para(" "), para("x")}, 0}}, "x", 0, 261.6 - 5.5 - 3,
         PdfFace::Helvetica, 11},
        {"bold run makes the whole block bold", {{"A", {{{{"Hello ", true, false}, {"world", false, false}}, BlockKind::Paragraph, 0}}, 0}},
         "Hello world", 0, 261.6, PdfFace::HelveticaBold, 11},
        {"bold and italic runs", {{"A", {{{{"a ", true, false}, {"b", false, true}}, BlockKind::Quote, 0}}, 0}}, "a b", 0, 261.6,
         PdfFace::HelveticaBoldOblique, 11},
        {"runs join without separators", {{"A", {{{{"the end", false, false}, {"start", false, false}}, BlockKind::Paragraph, 0}}, 0}},
         "the endstart", 0, 261.6, PdfFace::Helvetica, 11},
        {"titles and headings never wrap", {{long_title, {}, 0}}, long_title.c_str(), 0, 271.6,
         PdfFace::HelveticaBold, 16},
        {"a line feed starts the next line", {{"T", {para("Dear Ilse,\nCome home."), para("x")}, 0}}, "Come home.", 0, 261.6 - 5.5,
         PdfFace::Helvetica, 11},
        {"the block spacing comes after the block's last line", {{"T", {para("Dear Ilse,\nCome home."), para("x")}, 0}}, "x", 0,
         261.6 - 5.5 - 5.5 - 3, PdfFace::Helvetica, 11},
        {"each line wraps on its own", {{"T", {para("a\nb c")}, 0}}, "b c", 0, 261.6 - 5.5, PdfFace::Helvetica, 11},
        {"a heading's next line takes the heading's advance", {{"T", {head(2, "Part One\nThe Sea")}, 0}}, "The Sea", 0, 261.6 - 11.4,
         PdfFace::HelveticaBold, 14},
        {"a tab in a heading is a tab's width of spaces", {{"T", {head(2, "Part\tOne")}, 0}}, "Part        One", 0, 261.6,
         PdfFace::HelveticaBold, 14},
    };
    for (const auto& c : cases) {
        const auto layout = layout_pdf(c.chapters);
        const auto* line = line_with(layout, c.text);
        // A missing line ends the whole test here, since the checks below dereference the pointer.
        // Those checks let the loop go on, so one run can report several wrong cases by name.
        ASSERT_NE(line, nullptr) << c.name;
        EXPECT_EQ(line->page, c.page) << c.name;
        EXPECT_NEAR(line->y_mm, c.y, 1e-3) << c.name;
        EXPECT_EQ(line->face, c.face) << c.name;
        EXPECT_FLOAT_EQ(line->size_pt, c.size) << c.name;
    }
}

TEST(LayoutPdf, EmptyTitlesArePlacedAndBlankLinesAreNot) {
    // The single line left is the title, kept although its text is empty. The paragraph of one
    // space adds no line to the list, yet it still moves the cursor, as the one-space case in the
    // table above shows.
    const auto layout = layout_pdf({{"", {para(" ")}, 0}});
    ASSERT_EQ(layout.lines.size(), 1U);
    EXPECT_EQ(layout.lines[0].text, "");
    EXPECT_FLOAT_EQ(layout.lines[0].size_pt, 16.0f);
}

TEST(LayoutPdf, ChapterTitleThatDoesNotFitStartsAPage) {
    // 42 lines leave the cursor at 27.6 mm after the block spacing and 19.6 mm after the chapter
    // spacing, where a 10 mm title no longer fits.
    const auto layout = layout_pdf({{"A", {para(words(1, 42))}, 0}, {"B", {}, 1}});
    const auto* title = line_with(layout, "B");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->page, 1U);
    EXPECT_FLOAT_EQ(title->y_mm, 271.6f);
}

}  // namespace
}  // namespace penmar
