#include "commands/export/export_file_name.hpp"

#include <gtest/gtest.h>

namespace penmar {
namespace {

TEST(ExportFileName, Rules) {
    struct Case {
        std::string title;
        const char* format;
        std::string name;
    };
    const Case cases[] = {
        {"My Book", "epub", "My Book.epub"},
        {"My Book: Part 1/2", "epub", "My Book_ Part 1_2.epub"},
        {"  \xC3\x9C" "ber  ", "epub", "\xC3\x9C" "ber.epub"},
        {"...", "pdf", "___.pdf"},
        {"   ", "docx", "Export.docx"},
        {"", "pdf", "Export.pdf"},
        {"../x", "epub", "___x.epub"},
        {"a\\b\tc\nd", "epub", "a_b_c_d.epub"},
        {"Half-life \xE2\x85\xA2 \xC2\xB2", "pdf", "Half-life \xE2\x85\xA2 \xC2\xB2.pdf"},  // Nl and No stay
        {"\xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80", "epub", "\xE4\xB8\xAD\xE6\x96\x87 _.epub"},     // an emoji is a symbol
        {" - ", "pdf", "-.pdf"},
    };
    for (const auto& [title, format, name] : cases) EXPECT_EQ(export_file_name(title, format), name) << title;
}

TEST(ExportFileName, LongTitlesAreCutAtACharacterBoundary) {
    const std::string ascii(300, 'a');
    const auto ascii_name = export_file_name(ascii, "epub");
    EXPECT_EQ(ascii_name, std::string(250, 'a') + ".epub");

    // 100 three-byte characters: 300 bytes. 250 bytes are left for the name beside ".docx", which
    // would end inside the 84th character, so the name keeps 83 whole ones.
    std::string han;
    for (int i = 0; i < 100; ++i) han += "\xE4\xB8\xAD";
    const auto name = export_file_name(han, "docx");
    EXPECT_EQ(name, han.substr(0, 249) + ".docx");
}

}  // namespace
}  // namespace penmar
