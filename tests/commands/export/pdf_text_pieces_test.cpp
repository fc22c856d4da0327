#include "commands/export/pdf_text_pieces.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace penmar {
namespace {

using Pieces = std::vector<PdfTextPiece>;

const PickFallbackFont no_fallback = [](char32_t) -> std::expected<std::optional<std::size_t>, std::string> {
    return std::nullopt;
};

// Greek from font 0, Chinese from font 1, nothing for anything else.
const PickFallbackFont greek_and_chinese = [](char32_t c) -> std::expected<std::optional<std::size_t>, std::string> {
    // The answers are indexes that come back in the pieces. Thai U+0E01 lies in neither range, so
    // it ends up as "?" in the standard face.
    if (c >= 0x370 && c <= 0x3FF) return 0;
    if (c >= 0x4E00 && c <= 0x9FFF) return 1;
    return std::nullopt;
};

// Without a fallback font, text is the WinAnsi bytes of the standard face.
TEST(SplitByFont, WinAnsiBytes) {
    struct Case {
        std::string text;
        std::string bytes;
    };
    // The case with control characters gives its length, 8, because the text contains a zero byte
    // that would otherwise end it. The tab becomes a space and the other control characters
    // vanish. Replaced characters stay in the same single piece as their neighbours.
    const Case cases[] = {
        {"plain ASCII ~", "plain ASCII ~"},
        {"caf\xC3\xA9 \xC3\xBF \xC2\xA0", "caf\xE9 \xFF \xA0"},
        {"\xE2\x80\x9Cq\xE2\x80\x9D \xE2\x80\x98s\xE2\x80\x99", "\x93q\x94 \x91s\x92"},
        {"\xE2\x80\x93 \xE2\x80\x94 \xE2\x80\xA6 \xE2\x82\xAC \xE2\x84\xA2 \xC5\x93 \xC5\xB8", "\x96 \x97 \x85 \x80 \x99 \x9C \x9F"},
        {"\xCE\xA3 \xE4\xB8\xAD \xF0\x9F\x98\x80", "? ? ?"},
        {std::string("a\tb\x01" "c\0d\x7F", 8), "a bcd"},
        {"bad \xFF byte", "bad ? byte"},
    };
    for (const auto& [text, bytes] : cases) {
        const auto pieces = split_by_font(text, no_fallback);
        ASSERT_TRUE(pieces) << text;
        EXPECT_EQ(*pieces, (Pieces{{std::nullopt, bytes}})) << text;
    }
}

TEST(SplitByFont, Pieces) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t max_bytes;
        Pieces pieces;
    };
    const Case cases[] = {
        {"empty line", "", 100, {}},
        {"the standard face keeps what WinAnsi has, also inside another script",
         "Zo\xC3\xAB \xCE\x9F\xCE\xB4\xCF\x85 \xE2\x80\x94 \xE6\x9D\xB1\xE4\xBA\xAC.",
         100,
         {{std::nullopt, "Zo\xEB "}, {0, "\xCE\x9F\xCE\xB4\xCF\x85"}, {std::nullopt, " \x97 "}, {1, "\xE6\x9D\xB1\xE4\xBA\xAC"}, {std::nullopt, "."}}},
        {"a character no font has joins the standard face as ?", "\xCE\xB1\xE0\xB8\x81\xCE\xB2", 100,
         {{0, "\xCE\xB1"}, {std::nullopt, "?"}, {0, "\xCE\xB2"}}},
        {"long ASCII is cut into pieces of the limit", "abcdefg", 3, {{std::nullopt, "abc"}, {std::nullopt, "def"}, {std::nullopt, "g"}}},
        // Three-byte characters: a piece of at most 7 bytes holds two of them, never part of one.
        {"long UTF-8 is cut between characters", "\xE6\x9D\xB1\xE4\xBA\xAC\xE6\x9D\xB1\xE4\xBA\xAC\xE6\x9D\xB1", 7,
         {{1, "\xE6\x9D\xB1\xE4\xBA\xAC"}, {1, "\xE6\x9D\xB1\xE4\xBA\xAC"}, {1, "\xE6\x9D\xB1"}}},
    };
    for (const auto& c : cases) {
        // The limit counts bytes, not characters: with 7, two three-byte characters take 6 and a
        // third would need 9, so a new piece with the same font begins.
        const auto pieces = split_by_font(c.text, greek_and_chinese, c.max_bytes);
        ASSERT_TRUE(pieces) << c.name;
        EXPECT_EQ(*pieces, c.pieces) << c.name;
    }
}

TEST(SplitByFont, AFontThatCannotBeKnownStopsTheLine) {
    int asked = 0;
    // The picker is first asked at the third character, after "ab". Its error ends the split
    // there, so the second U+0141 is never reached and the count stays at one.
    const auto pieces = split_by_font("ab\xC5\x81" "c\xC5\x81", [&](char32_t c) -> std::expected<std::optional<std::size_t>, std::string> {
        ++asked;
        EXPECT_EQ(c, U'\u0141');
        return std::unexpected(std::string("damaged font"));
    });
    ASSERT_FALSE(pieces);
    EXPECT_EQ(pieces.error(), "damaged font");
    EXPECT_EQ(asked, 1);  // WinAnsi characters never ask for a font
}

}  // namespace
}  // namespace penmar
