#include "commands/export/pdf.hpp"
#include "commands/export/programs.hpp"
#include "commands/export/win_ansi.hpp"
#include "support/temp_home.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace penmar {
namespace {

using namespace penmar::testing;
using ::testing::HasSubstr;

TEST(WinAnsi, Mapping) {
    struct Case {
        std::string text;
        std::string bytes;
    };
    const Case cases[] = {
        {"plain ASCII ~", "plain ASCII ~"},
        {"caf\xC3\xA9 \xC3\xBF \xC2\xA0", "caf\xE9 \xFF \xA0"},
        {"\xE2\x80\x9Cq\xE2\x80\x9D \xE2\x80\x98s\xE2\x80\x99", "\x93q\x94 \x91s\x92"},
        {"\xE2\x80\x93 \xE2\x80\x94 \xE2\x80\xA6 \xE2\x82\xAC \xE2\x84\xA2 \xC5\x93 \xC5\xB8", "\x96 \x97 \x85 \x80 \x99 \x9C \x9F"},
        {"\xCE\xA3 \xE4\xB8\xAD \xF0\x9F\x98\x80", "? ? ?"},
        {std::string("a\tb\x01" "c\0d\x7F", 8), "a bcd"},
    };
    for (const auto& [text, bytes] : cases) EXPECT_EQ(to_win_ansi(text), bytes) << text;
}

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
