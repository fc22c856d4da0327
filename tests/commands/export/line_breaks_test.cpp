// A line the writer ended stays ended in every export: a line feed inside a text node (an
// assistant's answer keeps its lines that way) and a line break node (Shift+Enter) end the line in
// the EPUB, the DOCX and the PDF alike, and two or more of them in a row end the paragraph. Each
// case goes the whole way a chapter goes: the editor's document, the blocks built from it, the file.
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
std::string run(const std::string& content, int size = 22, bool bold = false) {
    const std::string half_points = std::to_string(size);
    return std::string("<w:r><w:rPr>") + (bold ? "<w:b/><w:bCs/>" : "") + "<w:sz w:val=\"" + half_points +
           "\"/><w:szCs w:val=\"" + half_points + "\"/></w:rPr>" + content + "</w:r>";
}
std::string t(const std::string& text) { return "<w:t xml:space=\"preserve\">" + text + "</w:t>"; }
const std::string br = "<w:br/>";
std::string p(const std::string& runs) { return "<w:p>" + runs + "</w:p>"; }

struct Case {
    const char* name;
    std::string blocks;  // the top-level blocks of the chapter document
    std::string epub;    // the block lines of the chapter file
    std::string docx;    // the block paragraphs between the chapter title and the chapter's end
    std::string pdf;     // the text read back below the chapter title (one line a line; the
                         // reader shows no gap between paragraphs, the layout's own test does)
};

std::vector<Case> cases() {
    const std::string lb = linebreak_node();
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
        EXPECT_EQ(between(text_of(path), "Letters\n", "\n\x0C"), c.pdf) << c.name;
    }
}

// The real readers take the line breaks: epubcheck finds the book valid, pandoc reads the DOCX's
// breaks as breaks.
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
}

}  // namespace
}  // namespace penmar
