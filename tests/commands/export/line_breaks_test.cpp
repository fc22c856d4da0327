// A line the writer ended stays ended in every export: a line feed inside a text node (an
// assistant's answer keeps its lines that way) and a line break node (Shift+Enter) end the line in
// the EPUB, the DOCX and the PDF alike, and two or more of them in a row end the paragraph. A tab
// (the editor's tab node, or one inside a text node) is a tab in each. Each case goes the whole way a
// chapter goes: the editor's document, the blocks built from it, the file.
#include "commands/export/chapter_blocks.hpp"
#include "commands/export/docx.hpp"
#include "commands/export/epub.hpp"
#include "commands/export/lexical.hpp"
#include "commands/export/pdf.hpp"
#include "commands/export/programs.hpp"
#include "commands/export/validators.hpp"
#include "commands/export/zip_contents.hpp"
#include "support/temp_home.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace penmar {
namespace {

using namespace penmar::testing;

const std::string alone = "Morning: the boats came in and she stood on the quay alone.";
const std::string counted = "They counted boats, not the dead.";

// The DOCX markup of one run of body text (11 pt, emphasis as given) holding `content`.
std::string run(const std::string& content, int size = 22, bool bold = false, bool italic = false) {
    const std::string half_points = std::to_string(size);
    return std::string("<w:r><w:rPr>") + (bold ? "<w:b/><w:bCs/>" : "") + (italic ? "<w:i/><w:iCs/>" : "") + "<w:sz w:val=\"" + half_points +
           "\"/><w:szCs w:val=\"" + half_points + "\"/></w:rPr>" + content + "</w:r>";
}
std::string t(const std::string& text) { return "<w:t xml:space=\"preserve\">" + text + "</w:t>"; }
const std::string br = "<w:br/>";
const std::string tab = "<w:tab/>";
const std::string epub_tab = "<span class=\"tab\">\t</span>";
std::string p(const std::string& runs) { return "<w:p>" + runs + "</w:p>"; }

struct Case {
    const char* name;
    std::string blocks;  // the top-level blocks of the chapter document
    std::string epub;    // the block lines of the chapter file
    std::string docx;    // the block paragraphs between the chapter title and the chapter's end
    std::string pdf;     // the text read back below the chapter title, in the order it was drawn
                         // (one line a line, a tab's gap as one space; the reader shows no gap
                         // between paragraphs, the layout's own test does)
};

std::vector<Case> cases() {
    const std::string lb = linebreak_node();
    const std::string tb = tab_node();
    return {
        {"a line feed in a text node ends the line", paragraph(text_node(alone + "\n" + counted)),
         "<p>" + alone + "<br/>" + counted + "</p>\n", p(run(t(alone) + br + t(counted))), alone + "\n" + counted + "\n"},
        {"two line feeds in a text node end the paragraph", paragraph(text_node(alone + "\n\n" + counted)),
         "<p>" + alone + "</p>\n<p>" + counted + "</p>\n", p(run(t(alone))) + p(run(t(counted))),
         alone + "\n" + counted + "\n"},
        {"a line break node ends the line (the Shift+Enter letter)",
         paragraph(text_node("Dear Ilse,") + "," + lb + "," + text_node("Come home.")), "<p>Dear Ilse,<br/>Come home.</p>\n",
         p(run(t("Dear Ilse,")) + run(br) + run(t("Come home."))), "Dear Ilse,\nCome home.\n"},
        {"the letter as one text node", paragraph(text_node("Dear Ilse,\nCome home.")), "<p>Dear Ilse,<br/>Come home.</p>\n",
         p(run(t("Dear Ilse,") + br + t("Come home."))), "Dear Ilse,\nCome home.\n"},
        {"two line breaks in a row end the paragraph, also with a line feed",
         paragraph(text_node("Dear Ilse,") + "," + lb + "," + lb + "," + text_node("Come home.\n") + "," + lb + "," +
                   text_node("Yours, M.")),
         "<p>Dear Ilse,</p>\n<p>Come home.</p>\n<p>Yours, M.</p>\n", p(run(t("Dear Ilse,"))) + p(run(t("Come home."))) + p(run(t("Yours, M."))),
         "Dear Ilse,\nCome home.\nYours, M.\n"},
        {"line ends at a paragraph's edges add nothing",
         paragraph(lb + "," + text_node("\nAlone.\n") + "," + lb) + "," + paragraph(lb + "," + lb) + "," + paragraph(text_node("\n\n\n")),
         "<p>Alone.</p>\n", p(run(t("Alone."))), "Alone.\n"},
        {"emphasis, headings and quotes keep their kind on every line",
         heading("h2", text_node("Part One\nThe Sea")) + "," + quote(text_node("Say it once,\n\nsay it twice.", 1)),
         "<h2>Part One<br/>The Sea</h2>\n<blockquote><p><strong>Say it once,</strong></p></blockquote>\n"
         "<blockquote><p><strong>say it twice.</strong></p></blockquote>\n",
         p(run(t("Part One") + br + t("The Sea"), 26, true)) + p(run(t("Say it once,"), 22, true)) + p(run(t("say it twice."), 22, true)),
         "Part One\nThe Sea\nSay it once,\nsay it twice.\n"},
        {"tab nodes keep the words apart (pasted text, as the editor keeps it)",
         paragraph(text_node("Rope") + "," + tb + "," + text_node("Tar") + "," + tb + "," + text_node("Salt")) + "," +
             paragraph(text_node("Count:") + "," + tb + "," + text_node("3")),
         "<p>Rope" + epub_tab + "Tar" + epub_tab + "Salt</p>\n<p>Count:" + epub_tab + "3</p>\n",
         p(run(t("Rope")) + run(tab) + run(t("Tar")) + run(tab) + run(t("Salt"))) + p(run(t("Count:")) + run(tab) + run(t("3"))),
         "Rope Tar Salt\nCount: 3\n"},
        {"a tab inside a text node, at a line's start and between words",
         paragraph(tb + "," + text_node("Dear Ilse,\n\tCount:\t3")),
         "<p>" + epub_tab + "Dear Ilse,<br/>" + epub_tab + "Count:" + epub_tab + "3</p>\n",
         p(run(tab) + run(t("Dear Ilse,") + br + tab + t("Count:") + tab + t("3"))), "Dear Ilse,\nCount: 3\n"},
        {"a tab in a heading and in emphasis", heading("h2", text_node("Part\tOne")) + "," + paragraph(text_node("Rope\tTar", 2)),
         "<h2>Part" + epub_tab + "One</h2>\n<p><em>Rope" + epub_tab + "Tar</em></p>\n",
         p(run(t("Part") + tab + t("One"), 26, true)) + p(run(t("Rope") + tab + t("Tar"), 22, false, true)), "Part One\nRope Tar\n"},
    };
}

std::vector<ExportChapter> chapter_of(const Case& c) { return {{"Letters", build_export_blocks(document(c.blocks)), 0}}; }

// What stands between `start` and `end` in `text`, after the first `start`.
std::string between(const std::string& text, const std::string& start, const std::string& end) {
    const auto from = text.find(start);
    if (from == std::string::npos) return "(no " + start + ")";
    const auto begin = from + start.size();
    const auto to = text.find(end, begin);
    return to == std::string::npos ? "(no " + end + ")" : text.substr(begin, to - begin);
}

TEST(LineBreaks, Epub) {
    for (const auto& c : cases()) {
        const auto bytes = build_epub(chapter_of(c), "Book", "", "00000000-0000-4000-8000-000000000000");
        ASSERT_TRUE(bytes) << bytes.error();
        const std::string chapter = inspect_zip(*bytes).at(3).content;
        EXPECT_EQ(between(chapter, "<h1>Letters</h1>\n", "\n</body>"), c.epub) << c.name;
    }
}

TEST(LineBreaks, Docx) {
    for (const auto& c : cases()) {
        const auto bytes = build_docx(chapter_of(c), "Book", "");
        ASSERT_TRUE(bytes) << bytes.error();
        const std::string document = inspect_zip(*bytes).at(3).content;
        EXPECT_EQ(between(document, p(run(t("Letters"), 32, true)), "<w:p/><w:sectPr>"), c.docx) << c.name;
    }
}

TEST(LineBreaks, Pdf) {
    TempHome home;
    const auto path = home.path() / "letters.pdf";
    for (const auto& c : cases()) {
        ASSERT_TRUE(export_pdf(chapter_of(c), "Book", path)) << c.name;
        EXPECT_EQ(between(text_of(path, PdfReading::drawn_order), "Letters\n", "\x0C"), c.pdf) << c.name;
    }
}

// A tab's gap is wider than the space between words: read as laid out on the page, several spaces.
TEST(LineBreaks, PdfTabIsAGapWiderThanASpace) {
    TempHome home;
    const auto path = home.path() / "tabs.pdf";
    ASSERT_TRUE(export_pdf(chapter_of(cases()[7]), "Book", path));
    const std::string text = text_of(path, PdfReading::layout);
    EXPECT_THAT(text, ::testing::ContainsRegex("Rope {2,}Tar {2,}Salt"));
    EXPECT_THAT(text, ::testing::ContainsRegex("Count: {2,}3"));
}

// The real readers take the line breaks and tabs: epubcheck finds the book valid, pandoc reads the
// DOCX's breaks as breaks and its tabs as white space between the words (its model has no tab).
TEST(LineBreaks, ReadersAcceptTheBreaks) {
    TempHome home;
    std::vector<ExportChapter> book;
    for (const auto& c : cases()) book.push_back(chapter_of(c).front());
    const auto epub = home.path() / "letters.epub";
    ASSERT_TRUE(export_epub(book, "Letters", "Ann", epub));
    const auto check = run_epubcheck(epub);
    EXPECT_EQ(check.exit_status, 0) << check.output;
    EXPECT_THAT(check.output, ::testing::HasSubstr("No errors or warnings detected"));

    const auto docx = home.path() / "letters.docx";
    ASSERT_TRUE(export_docx({chapter_of(cases()[2]).front()}, "Letters", "", docx));
    const auto html = run_program({"pandoc", "-f", "docx", "-t", "html", "--wrap=none", docx.string()});
    ASSERT_EQ(html.exit_status, 0) << html.output;
    EXPECT_THAT(html.output, ::testing::HasSubstr("<p>Dear Ilse,<br />\nCome home.</p>"));

    const auto tabs = home.path() / "tabs.docx";
    ASSERT_TRUE(export_docx({chapter_of(cases()[7]).front()}, "Tabs", "", tabs));
    const auto tabs_html = run_program({"pandoc", "-f", "docx", "-t", "html", "--wrap=none", tabs.string()});
    ASSERT_EQ(tabs_html.exit_status, 0) << tabs_html.output;
    EXPECT_THAT(tabs_html.output, ::testing::HasSubstr("<p>Rope Tar Salt</p>\n<p>Count: 3</p>"));
}

}  // namespace
}  // namespace penmar
