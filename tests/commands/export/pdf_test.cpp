#include "commands/export/pdf.hpp"
#include "commands/export/programs.hpp"
#include "support/temp_home.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace penmar {
namespace {

using namespace penmar::testing;
using ::testing::HasSubstr;

// A real document through qpdf and poppler: structure, fonts, page size, title and text.
TEST(Pdf, ValidatorsReadTheDocument) {
    TempHome home;
    const auto path = home.path() / "book.pdf";
    ASSERT_TRUE(export_pdf({{"Old", {}, 0}}, "Old", path));

    std::string long_paragraph;
    for (int i = 0; i < 600; ++i) long_paragraph += "word" + std::to_string(i) + " ";
    const std::vector<ExportChapter> chapters = {
        {"Chapter One",
         {{{{"Hello ", true, false}, {"world", false, false}}, BlockKind::Paragraph, 0},
          {{{"A Heading", false, false}}, BlockKind::Heading, 2},
          {{{"\xE2\x80\x9CQuoted\xE2\x80\x9D \xE2\x80\x94 caf\xC3\xA9\xE2\x80\xA6 \xE2\x82\xAC" "5", false, true}}, BlockKind::Quote, 0},
          {{{long_paragraph, false, false}}, BlockKind::Paragraph, 0},
          {{{"Both", true, true}}, BlockKind::Paragraph, 0}},
         0},
        {"Chapter Two", {}, 1},
    };
    ASSERT_TRUE(export_pdf(chapters, "\xC3\x9C" "ber \xE2\x80\x9C" "Alles\xE2\x80\x9D", path));

    const auto check = run_program({"qpdf", "--check", path.string()});
    EXPECT_EQ(check.exit_status, 0) << check.output;
    EXPECT_THAT(check.output, HasSubstr("No syntax or stream encoding errors found"));

    const auto info = run_program({"pdfinfo", path.string()});
    ASSERT_EQ(info.exit_status, 0) << info.output;
    EXPECT_THAT(info.output, HasSubstr("Title:           \xC3\x9C" "ber \xE2\x80\x9C" "Alles\xE2\x80\x9D\n"));
    EXPECT_THAT(info.output, HasSubstr("Page size:       595.276 x 841.89 pts (A4)"));
    EXPECT_THAT(info.output, HasSubstr("Pages:           2\n"));

    const auto fonts = run_program({"pdffonts", path.string()});
    ASSERT_EQ(fonts.exit_status, 0) << fonts.output;
    for (const char* face : {"Helvetica ", "Helvetica-Bold ", "Helvetica-Oblique ", "Helvetica-BoldOblique "})
        EXPECT_THAT(fonts.output, ::testing::ContainsRegex(std::string(face) + " *Type 1 +WinAnsi +no +no +no")) << face;

    const auto text = run_program({"pdftotext", "-enc", "UTF-8", path.string(), "-"});
    ASSERT_EQ(text.exit_status, 0) << text.output;
    EXPECT_THAT(text.output, HasSubstr("Chapter One\nHello world\n\nA Heading\n"
                                       "\xE2\x80\x9CQuoted\xE2\x80\x9D \xE2\x80\x94 caf\xC3\xA9\xE2\x80\xA6 \xE2\x82\xAC" "5\n"));
    EXPECT_THAT(text.output, HasSubstr("word599"));
    EXPECT_THAT(text.output, HasSubstr("Both"));
    EXPECT_THAT(text.output, HasSubstr("Chapter Two"));
    EXPECT_THAT(text.output, ::testing::Not(HasSubstr("Old")));
}

// The names of the embedded fonts in a document, as pdffonts lists them: "DejaVuSans-Bold" for a
// row "HPDFAB+DejaVuSans-Bold  CID TrueType  Identity-H  yes yes yes ...". Every such font must be
// a subset that carries its own map back to Unicode.
std::vector<std::string> embedded_fonts(const std::filesystem::path& pdf) {
    const auto listing = run_program({"pdffonts", pdf.string()});
    EXPECT_EQ(listing.exit_status, 0) << listing.output;
    std::vector<std::string> names;
    std::istringstream lines(listing.output);
    for (std::string line; std::getline(lines, line);) {
        if (line.find(" yes ") == std::string::npos) continue;
        EXPECT_THAT(line, ::testing::ContainsRegex("^[A-Z]{6}\\+[^ ]+ +CID TrueType +Identity-H +yes +yes +yes ")) << line;
        const auto plus = line.find('+');
        names.push_back(line.substr(plus + 1, line.find(' ') - plus - 1));
    }
    std::sort(names.begin(), names.end());
    return names;
}

ExportBlock paragraph_of(const std::string& text, bool bold = false, bool italic = false) {
    return {{{text, bold, italic}}, BlockKind::Paragraph, 0};
}

// Names in Polish, Greek, Russian, Chinese and Japanese print as written in every face, the
// characters the standard fonts have staying in Helvetica.
TEST(Pdf, NamesInAnyScriptPrintAsWritten) {
    TempHome home;
    const auto path = home.path() / "names.pdf";
    const std::string zoe = "Zo\xC3\xAB walked to \xC5\x81\xC3\xB3" "d\xC5\xBA \xE2\x80\x94 \xE6\x9D\xB1\xE4\xBA\xAC";
    const std::string greek = "\xCE\x9F\xCE\xB4\xCF\x85\xCF\x83\xCF\x83\xCE\xB5\xCF\x8D\xCF\x82 \xCE\xBA\xCE\xB1\xCE\xB9 "
                              "\xCE\xA0\xCE\xB7\xCE\xBD\xCE\xB5\xCE\xBB\xCF\x8C\xCF\x80\xCE\xB7";  // Οδυσσεύς και Πηνελόπη
    const std::string russian = "\xD0\x9D\xD0\xB0\xD1\x82\xD0\xB0\xD1\x88\xD0\xB0 \xD0\xA0\xD0\xBE\xD1\x81\xD1\x82\xD0\xBE\xD0\xB2\xD0\xB0";  // Наташа Ростова
    const std::string japanese = "\xE5\xB1\xB1\xE7\x94\xB0\xE3\x81\xAF\xE3\x81\xAA\xE3\x81\x93\xE3\x80\x81"
                                 "\xE3\x82\xB5\xE3\x83\x88\xE3\x82\xA6";  // 山田はなこ、サトウ
    const std::vector<ExportChapter> chapters = {
        {"\xC5\x81\xC3\xB3" "d\xC5\xBA",  // a chapter title in Helvetica-Bold and DejaVu Sans Bold
         {paragraph_of(zoe), paragraph_of(greek, true), paragraph_of(russian, false, true), paragraph_of(japanese, true, true),
          {{{russian, false, false}}, BlockKind::Heading, 2}},
         0},
    };
    ASSERT_TRUE(export_pdf(chapters, "Names", path));

    const auto check = run_program({"qpdf", "--check", path.string()});
    EXPECT_EQ(check.exit_status, 0) << check.output;
    // Any warning poppler gives (a map back to Unicode it cannot read) would show in this text too.
    EXPECT_EQ(text_of(path), "\xC5\x81\xC3\xB3" "d\xC5\xBA\n" + zoe + "\n" + greek + "\n" + russian + "\n" + japanese + "\n\n" + russian +
                                 "\n\n\x0C");
    EXPECT_EQ(embedded_fonts(path),
              (std::vector<std::string>{"DejaVuSans,Book", "DejaVuSans-Bold,Bold", "DejaVuSans-Oblique,Oblique", "DroidSansFallback"}));
}

TEST(Pdf, FontsAreEmbeddedOnlyWhenNeeded) {
    TempHome home;
    struct Case {
        const char* name;
        ExportBlock block;
        std::vector<std::string> fonts;
    };
    const Case cases[] = {
        {"WinAnsi text needs none", paragraph_of("Caf\xC3\xA9 \xE2\x80\x9C\xC5\x93uvre\xE2\x80\x9D \xE2\x82\xAC" "5", true), {}},
        {"Polish in the regular face", paragraph_of("\xC5\x81\xC3\xB3" "d\xC5\xBA"), {"DejaVuSans,Book"}},
        {"Polish in the bold face", paragraph_of("\xC5\x81\xC3\xB3" "d\xC5\xBA", true), {"DejaVuSans-Bold,Bold"}},
        {"Greek in the oblique face", paragraph_of("\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1", false, true), {"DejaVuSans-Oblique,Oblique"}},
        {"Russian in the bold oblique face", paragraph_of("\xD0\x9E\xD0\xBB\xD1\x8F", true, true), {"DejaVuSans-BoldOblique,Bold"}},
        {"Chinese only", paragraph_of("\xE6\x9D\xB1\xE4\xBA\xAC"), {"DroidSansFallback"}},
        {"Chinese in the bold face: the CJK fonts have one face", paragraph_of("\xE6\x9D\xB1\xE4\xBA\xAC", true), {"DroidSansFallback"}},
        {"Korean, which Droid Sans Fallback lacks", paragraph_of("\xED\x95\x9C\xEA\xB8\x80"), {"WenQuanYiMicroHei"}},
        {"Polish and Chinese together", paragraph_of("\xC5\x81\xC3\xB3" "d\xC5\xBA \xE6\x9D\xB1\xE4\xBA\xAC"), {"DejaVuSans,Book", "DroidSansFallback"}},
    };
    for (const auto& c : cases) {
        const auto path = home.path() / "fonts.pdf";
        ASSERT_TRUE(export_pdf({{"One", {c.block}, 0}}, "T", path)) << c.name;
        EXPECT_EQ(embedded_fonts(path), c.fonts) << c.name;
    }
}

// How many dark pixels the first page shows, rendered by poppler in grey at 50 dots an inch.
std::size_t ink_on_first_page(const std::filesystem::path& pdf) {
    const auto prefix = pdf.parent_path() / "rendered";
    const auto rendered = run_program({"pdftoppm", "-r", "50", "-gray", "-singlefile", "-f", "1", pdf.string(), prefix.string()});
    EXPECT_EQ(rendered.exit_status, 0) << rendered.output;
    std::istringstream image(read_bytes(prefix.string() + ".pgm"));
    std::string magic;
    int width = 0, height = 0, maximum = 0;
    image >> magic >> width >> height >> maximum;
    image.get();
    std::size_t dark = 0;
    for (int i = 0; i < width * height; ++i)
        if (image.get() < 128) ++dark;
    return dark;
}

// Each character, alone on a page, shows: the embedded subsets hold the glyphs poppler draws. Most
// ideographs and Hangul syllables of the CJK fonts are drawn from parts, many numbered above 32,767;
// Polish and Cyrillic letters come from DejaVu Sans.
TEST(Pdf, EmbeddedCharactersShow) {
    TempHome home;
    const auto path = home.path() / "parts.pdf";
    for (const char* character : {"\xE9\x98\xAA", "\xE7\xA2\xBA", "\xE7\xB6\x9A", "\xEA\xB9\x80", "\xEC\xA4\x80",  // 阪確続김준
                                  "\xC5\x81", "\xC5\xBA", "\xD0\x96"}) {                                               // ŁźЖ
        ASSERT_TRUE(export_pdf({{"", {paragraph_of(character)}, 0}}, "T", path));
        EXPECT_GT(ink_on_first_page(path), 0U) << character;
    }
}

// Emoji lie beyond the 16-bit codes libharu writes, and no installed font has Thai: both print as
// "?" and embed nothing.
TEST(Pdf, CharactersNoFontHasPrintAsQuestionMarks) {
    TempHome home;
    const auto path = home.path() / "none.pdf";
    ASSERT_TRUE(export_pdf({{"One", {paragraph_of("smile \xF0\x9F\x98\x80 Thai \xE0\xB8\x81")}, 0}}, "T", path));
    EXPECT_EQ(text_of(path), "One\nsmile ? Thai ?\n\n\x0C");
    EXPECT_EQ(embedded_fonts(path), std::vector<std::string>{});
}

// The fonts of the installed program, moved to a folder of the test's own, where each can be
// missing or damaged.
PdfFallbackFonts fonts_in(const std::filesystem::path& folder) {
    PdfFallbackFonts fonts = debian_fallback_fonts();
    for (auto& file : fonts.files) file.path = folder / file.path.filename();
    return fonts;
}

// A machine without the font packages still exports: each character that only a missing font
// would show prints as "?", like one that no installed font has.
TEST(Pdf, CharactersOfMissingFontFilesPrintAsQuestionMarks) {
    TempHome home;
    const auto path = home.path() / "missing.pdf";
    std::filesystem::create_directories(home.path() / "some");
    for (const auto& file : debian_fallback_fonts().files)
        if (file.path.filename() != "DejaVuSans-Bold.ttf" && file.path.filename() != "wqy-microhei.ttc")
            std::filesystem::create_symlink(file.path, home.path() / "some" / file.path.filename());
    const std::string lodz = "\xC5\x81\xC3\xB3" "d\xC5\xBA";   // Łódź
    const std::string tokyo = "\xE6\x9D\xB1\xE4\xBA\xAC";       // 東京
    const std::string korean = "\xED\x95\x9C\xEA\xB8\x80";      // 한글
    const std::string winansi = "\xE2\x80\x9C" "Caf\xC3\xA9\xE2\x80\x9D \xE2\x80\x94 all of it";  // “Café” — all of it

    struct Case {
        const char* name;
        std::filesystem::path folder;
        ExportBlock block;
        std::string text;
        std::vector<std::string> fonts;
    };
    const Case cases[] = {
        {"no font files: Polish", home.path() / "none", paragraph_of(lodz), "?\xC3\xB3" "d?", {}},
        {"no font files: bold Polish, Chinese and Korean", home.path() / "none", paragraph_of(lodz + " " + tokyo + " " + korean, true),
         "?\xC3\xB3" "d? ?? ??", {}},
        {"no font files: WinAnsi alone", home.path() / "none", paragraph_of(winansi), winansi, {}},
        // The regular face stands in for the missing bold one; only Korean has no font left.
        {"bold face and Korean font missing", home.path() / "some", paragraph_of(lodz + " " + tokyo + " " + korean, true),
         lodz + " " + tokyo + " ??", {"DejaVuSans,Book", "DroidSansFallback"}},
    };
    for (const auto& c : cases) {
        const auto exported = export_pdf({{"One", {c.block}, 0}}, "T", path, fonts_in(c.folder));
        ASSERT_TRUE(exported) << c.name << ": " << exported.error();
        EXPECT_EQ(text_of(path), "One\n" + c.text + "\n\n\x0C") << c.name;
        EXPECT_EQ(embedded_fonts(path), c.fonts) << c.name;
    }
}

TEST(Pdf, ADamagedFontFileIsReportedInWords) {
    TempHome home;
    const auto folder = home.path() / "fonts";
    std::filesystem::create_directories(folder);
    {
        std::ofstream damaged(folder / "DejaVuSans.ttf");
        damaged << "not a font at all, only text";
    }
    const auto built = build_pdf({{"One", {paragraph_of("\xC5\x81\xC3\xB3" "d\xC5\xBA")}, 0}}, "T", fonts_in(folder));
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error(), "The PDF could not be made while loading the font file " + (folder / "DejaVuSans.ttf").string() +
                                 ": the file is not a TrueType font it can read.");
}

// A line is one text object however long it is: a 70,000-character chapter title and an unbroken
// paragraph of 70,000 Chinese characters (210,000 bytes) come out whole, the long word on a line of
// its own between the words around it.
TEST(Pdf, LinesBeyondTheLibraryStringLimit) {
    TempHome home;
    const auto path = home.path() / "long.pdf";
    std::string title;
    for (int i = 0; i < 70000; ++i) title += static_cast<char>('a' + i % 26);
    const std::string cycle[] = {"\xE6\x9D\xB1", "\xE4\xBA\xAC", "\xE5\xA4\xA7", "\xE9\x98\xAA", "\xE5\x90\x8D", "\xE5\x8F\xA4",
                                 "\xE5\xB1\x8B"};  // 東京大阪名古屋
    std::string word;
    for (int i = 0; i < 70000; ++i) word += cycle[i % 7];
    ASSERT_TRUE(export_pdf({{title, {paragraph_of("before " + word + " after")}, 0}}, title, path));

    const auto check = run_program({"qpdf", "--check", path.string()});
    EXPECT_EQ(check.exit_status, 0) << check.output;
    EXPECT_EQ(text_of(path, PdfReading::whole_lines), title + "\nbefore\n" + word + "\nafter\n\n\x0C");
    // The document title keeps as much of a very long export title as a PDF string outside the
    // page contents may hold.
    const auto info = run_program({"pdfinfo", path.string()});
    EXPECT_THAT(info.output, HasSubstr("Title:           " + title.substr(0, 1000)));
}

TEST(Pdf, AsciiTitleAndEmptyTitle) {
    TempHome home;
    struct Case {
        const char* title;
        const char* expected;
    };
    for (const auto& [title, expected] : {Case{"Plain (Title)", "Title:           Plain (Title)\n"}, Case{"", "Title:"}}) {
        const auto path = home.path() / "t.pdf";
        ASSERT_TRUE(export_pdf({{"One", {}, 0}}, title, path));
        const auto info = run_program({"pdfinfo", path.string()});
        ASSERT_EQ(info.exit_status, 0) << info.output;
        if (*title) EXPECT_THAT(info.output, HasSubstr(expected));
        else EXPECT_THAT(info.output, ::testing::Not(HasSubstr(expected)));
    }
}

}  // namespace
}  // namespace penmar
