/*
 * Checks the EPUB writer at three depths: the exact bytes of a small book against golden files,
 * single rules such as escaping and numbering, and whole books through epubcheck. build_epub
 * returns the archive in memory and takes the identifier as an argument, so its entries can be
 * compared byte for byte. export_epub writes a file with an identifier of its own, so tests
 * through it look for a pattern or take the validator's verdict.
 */
#include "commands/export/epub.hpp"
#include "commands/export/programs.hpp"
#include "commands/export/validators.hpp"
#include "commands/export/xml_text.hpp"
#include "commands/export/zip_contents.hpp"
#include "support/temp_home.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

namespace penmar {
namespace {

using namespace penmar::testing;

const std::filesystem::path golden_folder = std::filesystem::path(PENMAR_SOURCE_DIR) / "tests/fixtures/export/golden-epub";

// The book the golden files were written for by hand from the templates.
std::vector<ExportChapter> golden_chapters() {
    // The golden files hold this text as markup, so a change here needs the matching change there.
    // Heading levels 0 and 9 lie outside h1 to h6, the bell character is not allowed in XML, and
    // the last chapter has neither title nor blocks.
    return {
        {"Tom & Jerry's <Day>",
         {
             {{{"Hello ", true, false}, {"big", true, true}, {" world", false, false}}, BlockKind::Paragraph, 0},
             {{{"Part \"two\"", false, false}}, BlockKind::Heading, 2},
             {{{"Quoted", false, true}}, BlockKind::Quote, 0},
             {{{"Level zero", false, false}}, BlockKind::Heading, 0},
             {{{"Level nine", false, false}}, BlockKind::Heading, 9},
             {{{"Bell:\x07", false, false}}, BlockKind::Paragraph, 0},
         },
         0},
        {"", {}, 1},
    };
}

TEST(Epub, GoldenArchive) {
    const auto bytes = build_epub(golden_chapters(), "My \"Book\"", "Ann O'Neil", "00000000-0000-4000-8000-000000000000");
    ASSERT_TRUE(bytes) << bytes.error();
    const auto entries = inspect_zip(*bytes);

    struct Expected {
        const char* name;
        const char* golden;
        std::uint16_t method;
    };
    // Method 0 is stored and 8 is deflate. EPUB requires the mimetype entry to come first and
    // uncompressed, so the order of the rows counts.
    const Expected expected[] = {
        {"mimetype", "mimetype", 0},
        {"META-INF/container.xml", "container.xml", 8},
        {"OEBPS/style.css", "style.css", 8},
        {"OEBPS/chapter-001.xhtml", "chapter-001.xhtml", 8},
        {"OEBPS/chapter-002.xhtml", "chapter-002.xhtml", 8},
        {"OEBPS/content.opf", "content.opf", 8},
        {"OEBPS/nav.xhtml", "nav.xhtml", 8},
    };
    ASSERT_EQ(entries.size(), std::size(expected));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& entry = entries[i];
        EXPECT_EQ(entry.name, expected[i].name);
        EXPECT_EQ(entry.method, expected[i].method) << entry.name;
        // 1980-01-01 00:00:00 in DOS form, whatever the time zone of the test run.
        EXPECT_EQ(entry.dos_date, 0x21) << entry.name;
        EXPECT_EQ(entry.dos_time, 0) << entry.name;
        EXPECT_EQ(entry.local_extra_length, 0) << entry.name;
        EXPECT_EQ(entry.central_extra_length, 0) << entry.name;
        EXPECT_EQ(entry.content, read_bytes(golden_folder / expected[i].golden)) << entry.name;
    }
    // A reader finds the media type at a fixed place: the first entry's data right after its header.
    EXPECT_EQ(bytes->substr(30, 8 + 20), "mimetypeapplication/epub+zip");
}

TEST(Epub, AuthorAndNumbering) {
    std::vector<ExportChapter> chapters(1000, ExportChapter{"C", {}, 0});
    const auto bytes = build_epub(chapters, "T", "", "00000000-0000-4000-8000-000000000000");
    ASSERT_TRUE(bytes) << bytes.error();
    const auto entries = inspect_zip(*bytes);
    // Three entries precede the chapters and two follow, so chapter n is at index n + 2: 99 at 101
    // and 1000 at 1002, with the package file at 1003. Numbers are padded to three digits and
    // simply grow longer beyond 999.
    ASSERT_EQ(entries.size(), 1005U);
    EXPECT_EQ(entries[3].name, "OEBPS/chapter-001.xhtml");
    EXPECT_EQ(entries[101].name, "OEBPS/chapter-099.xhtml");
    EXPECT_EQ(entries[1002].name, "OEBPS/chapter-1000.xhtml");
    const std::string& package = entries[1003].content;
    EXPECT_THAT(package, ::testing::HasSubstr(R"(<item id="ch1000" href="chapter-1000.xhtml" media-type="application/xhtml+xml"/>)"));
    EXPECT_THAT(package, ::testing::HasSubstr("    <itemref idref=\"ch1000\"/>\n  </spine>"));
    // Without an author there is no creator element at all (an empty one is invalid).
    EXPECT_THAT(package, ::testing::HasSubstr("</dc:title>\n    <dc:language>"));
    EXPECT_EQ(package.find("dc:creator"), std::string::npos);
}

TEST(Epub, XmlEscape) {
    struct Case {
        std::string text;
        std::string escaped;
    };
    // Escaping does not look for entities already present, so the & of "&amp;" is escaped once
    // more. The row with the NUL gives its length, 10, because a string built from the literal
    // alone would end at "nul".
    const Case cases[] = {
        {"Tom & Jerry's <Day>", "Tom &amp; Jerry's &lt;Day&gt;"},
        {"\"&amp;\"", "&quot;&amp;amp;&quot;"},
        {"tab\tline\ncr\r", "tab\tline\ncr\r"},
        {std::string("nul\0bell\x07\x1F", 10), "nulbell"},
        {"\xEF\xBF\xBE\xEF\xBF\xBF\xEF\xBF\xBD", "\xEF\xBF\xBD"},  // U+FFFE and U+FFFF go, U+FFFD stays
        {"\xC3\xBC\xE2\x80\x94\xF0\x9F\x98\x80", "\xC3\xBC\xE2\x80\x94\xF0\x9F\x98\x80"},
    };
    for (const auto& [text, escaped] : cases) EXPECT_EQ(xml_escape(text), escaped) << text;
}

TEST(Epub, EachExportHasItsOwnIdentifier) {
    TempHome home;
    const auto first_path = home.path() / "a.epub";
    const auto second_path = home.path() / "b.epub";
    ASSERT_TRUE(export_epub(golden_chapters(), "T", "A", first_path));
    ASSERT_TRUE(export_epub(golden_chapters(), "T", "A", second_path));
    // The fixed 4 and the [89ab] are the version and variant digits of a random UUID.
    const std::regex uuid(R"(urn:uuid:([0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12})</dc:identifier>)");
    std::smatch first;
    std::smatch second;
    // Kept in a named string because the smatch refers into it. With two chapters, the package
    // file is entry 5.
    const std::string first_package = inspect_zip(read_bytes(first_path))[5].content;
    const std::string second_package = inspect_zip(read_bytes(second_path))[5].content;
    ASSERT_TRUE(std::regex_search(first_package, first, uuid)) << first_package;
    ASSERT_TRUE(std::regex_search(second_package, second, uuid)) << second_package;
    EXPECT_NE(first[1], second[1]);
}

// Books the program can produce, through the real validator: the golden book, and one made of the
// awkward inputs (no author, blank and control-character titles, out-of-range heading levels,
// scripts beyond Latin, markup characters everywhere).
TEST(Epub, PassesEpubcheck) {
    TempHome home;
    const std::vector<ExportChapter> awkward = {
        {"   ", {}, 0},
        {"\x01\x02", {{{{"only control \x0B text", false, false}}, BlockKind::Heading, 0}}, 1},
        {"\xE4\xB8\xAD\xE6\x96\x87 & <\xCE\xA3>",
         {
             {{{"]]> & <script>", true, true}, {"\"x\"", false, true}}, BlockKind::Quote, 0},
             {{{"Deep", false, false}}, BlockKind::Heading, 9},
             {{{"\xE2\x80\x9CQuoted\xE2\x80\x9D \xE2\x80\x94 dash\xE2\x80\xA6", false, false}}, BlockKind::Paragraph, 0},
         },
         2},
    };
    struct Book {
        const char* file;
        std::vector<ExportChapter> chapters;
        const char* title;
        const char* author;
    };
    // The second book's title literal is split after \x9C because "b" and "e" are hexadecimal
    // digits and would be read as part of the escape.
    const Book books[] = {
        {"golden.epub", golden_chapters(), "My \"Book\"", "Ann O'Neil"},
        {"awkward.epub", awkward, "\xC3\x9C" "ber & <Alles>", ""},
    };
    for (const auto& book : books) {
        const auto path = home.path() / book.file;
        ASSERT_TRUE(export_epub(book.chapters, book.title, book.author, path));
        const auto result = run_epubcheck(path);
        EXPECT_EQ(result.exit_status, 0) << book.file << "\n" << result.output;
        // A book with mere warnings has to fail too, so the message is checked beside the exit
        // status.
        EXPECT_THAT(result.output, ::testing::HasSubstr("No errors or warnings detected")) << book.file;
    }
}

}  // namespace
}  // namespace penmar
