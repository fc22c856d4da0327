/*
 * Checks the Word export at three depths: the exact paragraph XML for given chapters, the entries
 * of the zip package, and what pandoc reads back from a written file. The helpers at the top spell
 * out the expected XML, and `body` cuts the matching part from the real document. The expected
 * order is the book title, the author if there is one and an empty paragraph, then for each
 * chapter its title, its blocks and another empty paragraph.
 */
#include "commands/export/docx.hpp"
#include "commands/export/programs.hpp"
#include "commands/export/zip_contents.hpp"
#include "support/temp_home.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace penmar {
namespace {

using namespace penmar::testing;

// One run as the document must hold it: properties that are off are absent, sizes in half-points.
std::string run(const std::string& text, int size, bool bold = false, bool italic = false) {
    // `size` is already in half-points: 40 means 20 pt and 22 means 11 pt.
    const std::string half_points = std::to_string(size);
    // The comparison is textual, so the order of the properties counts. `text` is inserted as it
    // is, so callers pass it already escaped; the preserve attribute keeps edge spaces, as in
    // "Hello ".
    return std::string("<w:r><w:rPr>") + (bold ? "<w:b/><w:bCs/>" : "") + (italic ? "<w:i/><w:iCs/>" : "") +
           "<w:sz w:val=\"" + half_points + "\"/><w:szCs w:val=\"" + half_points +
           "\"/></w:rPr><w:t xml:space=\"preserve\">" + text + "</w:t></w:r>";
}

std::string p(const std::string& runs) { return "<w:p>" + runs + "</w:p>"; }
// An empty paragraph is written self-closed; p("") would give an opening and a closing tag and not
// match.
const std::string blank = "<w:p/>";

std::string body(const std::string& document) {
    // 8 is the length of "<w:body>". The section properties after the last paragraph are cut off,
    // and both tags are expected to be present.
    const auto start = document.find("<w:body>") + 8;
    return document.substr(start, document.find("<w:sectPr>") - start);
}

TEST(Docx, Paragraphs) {
    struct Case {
        const char* name;
        std::vector<ExportChapter> chapters;
        std::string title;
        std::string author;
        std::string body;
    };
    // Used for a paragraph and for a quote, whose rows expect identical XML.
    const std::vector<TextRun> mixed = {{"Hello ", true, false}, {"big", true, true}, {" world", false, false}};
    // Headings of level 1 and 2 get sizes 28 and 26; 3 gets 24, and so do 0 and 9. They are bold
    // even when the run is not, while italic is kept. In the escaping row "A &\n<B>" first loses
    // its line feed and ends as "A &amp;&lt;B&gt;", and the control character 0x01 disappears from
    // "xyz".
    const Case cases[] = {
        {"title page and an empty chapter", {{"One", {}, 0}}, "Book", "Ann",
         p(run("Book", 40, true)) + p(run("Ann", 24)) + blank + p(run("One", 32, true)) + blank},
        {"no author paragraph for an empty author", {{"One", {}, 0}}, "Book", "",
         p(run("Book", 40, true)) + blank + p(run("One", 32, true)) + blank},
        {"an author of two spaces is kept", {{"One", {}, 0}}, "Book", "  ",
         p(run("Book", 40, true)) + p(run("  ", 24)) + blank + p(run("One", 32, true)) + blank},
        {"paragraph runs keep their emphasis", {{"C", {{mixed, BlockKind::Paragraph, 0}}, 0}}, "B", "",
         p(run("B", 40, true)) + blank + p(run("C", 32, true)) +
             p(run("Hello ", 22, true) + run("big", 22, true, true) + run(" world", 22)) + blank},
        {"a quote looks like a paragraph", {{"C", {{mixed, BlockKind::Quote, 0}}, 0}}, "B", "",
         p(run("B", 40, true)) + blank + p(run("C", 32, true)) +
             p(run("Hello ", 22, true) + run("big", 22, true, true) + run(" world", 22)) + blank},
        {"heading sizes, always bold",
         {{"C",
           {{{{"one", false, true}}, BlockKind::Heading, 1},
            {{{"two", false, false}}, BlockKind::Heading, 2},
            {{{"three", false, false}}, BlockKind::Heading, 3},
            {{{"zero", false, false}}, BlockKind::Heading, 0},
            {{{"nine", false, false}}, BlockKind::Heading, 9}},
           0}},
         "B", "",
         p(run("B", 40, true)) + blank + p(run("C", 32, true)) + p(run("one", 28, true, true)) + p(run("two", 26, true)) +
             p(run("three", 24, true)) + p(run("zero", 24, true)) + p(run("nine", 24, true)) + blank},
        {"titles lose their line feeds, markup escaped, forbidden characters dropped",
         {{"A &\n<B>", {{{{"xy\x01z\"", false, false}}, BlockKind::Paragraph, 0}}, 0}}, "Top\nline", "",
         p(run("Topline", 40, true)) + blank + p(run("A &amp;&lt;B&gt;", 32, true)) + p(run("xyz&quot;", 22)) + blank},
        {"chapters follow each other", {{"One", {}, 0}, {"Two", {}, 1}}, "B", "",
         p(run("B", 40, true)) + blank + p(run("One", 32, true)) + blank + p(run("Two", 32, true)) + blank},
    };
    for (const auto& [name, chapters, title, author, expected] : cases)
        EXPECT_EQ(body(docx_document_xml(chapters, title, author)), expected) << name;
}

TEST(Docx, Package) {
    const auto bytes = build_docx({{"One", {}, 0}}, "Book", "");
    ASSERT_TRUE(bytes) << bytes.error();
    std::vector<std::string> names;
    for (const auto& entry : inspect_zip(*bytes)) {
        names.push_back(entry.name);
        // A DOS date packs the year since 1980, the month and the day: 0x21 is 33, or 1 * 32 + 1,
        // the first of January 1980. With this fixed stamp the entries do not depend on the clock.
        EXPECT_EQ(entry.dos_date, 0x21) << entry.name;
        EXPECT_EQ(entry.dos_time, 0) << entry.name;
    }
    // ElementsAre also checks the order, so the content types must come first.
    EXPECT_THAT(names, ::testing::ElementsAre("[Content_Types].xml", "_rels/.rels", "word/_rels/document.xml.rels",
                                              "word/document.xml", "word/styles.xml"));
}

// pandoc reads the file back with the expected text and emphasis, and the file replaces an
// existing one of the same name.
TEST(Docx, OpensInPandoc) {
    TempHome home;
    const auto path = home.path() / "book.docx";
    // Leaves an older book at the same path; if the second export did not replace it, pandoc would
    // show "Old".
    ASSERT_TRUE(export_docx({{"Old", {}, 0}}, "Old", "", path));
    const std::vector<ExportChapter> chapters = {
        {"One & Only",
         {{{{"Hello ", true, false}, {"big", false, true}, {" world \xE2\x80\x94 \xC3\xBC", false, false}}, BlockKind::Paragraph, 0},
          {{{"Part", false, false}}, BlockKind::Heading, 2},
          {{{"Said", false, false}}, BlockKind::Quote, 0}},
         0},
        {"Two", {}, 1},
    };
    ASSERT_TRUE(export_docx(chapters, "My Book", "Ann", path));
    // Needs pandoc to be installed. Without --wrap=none it could break long lines and upset the
    // exact comparison.
    const auto result = run_program({"pandoc", "-f", "docx", "-t", "html", "--wrap=none", path.string()});
    ASSERT_EQ(result.exit_status, 0) << result.output;
    // The heading comes back as a bold paragraph, not as an HTML heading, and the quote as a plain
    // one. The empty paragraphs do not show up, and the space after "Hello" moves outside its
    // emphasis.
    EXPECT_EQ(result.output,
              "<p><strong>My Book</strong></p>\n"
              "<p>Ann</p>\n"
              "<p><strong>One &amp; Only</strong></p>\n"
              "<p><strong>Hello</strong> <em>big</em> world \xE2\x80\x94 \xC3\xBC</p>\n"
              "<p><strong>Part</strong></p>\n"
              "<p>Said</p>\n"
              "<p><strong>Two</strong></p>\n");
}

}  // namespace
}  // namespace penmar
