/*
 * Checks how text is cut into overlapping windows of words. A table of word counts pins the window
 * boundaries, and two further tests pin what counts as white space and what happens without words.
 * The window count is compared with the list of windows, so the two functions cannot drift apart.
 */
#include "commands/index/word_windows.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using namespace penmar;

// "w1 w2 ... wn"
std::string words(std::size_t first, std::size_t last) {
    std::string out;
    for (std::size_t i = first; i <= last; ++i) out += (i == first ? "w" : " w") + std::to_string(i);
    return out;
}

struct WindowCase {
    std::size_t word_count;
    std::vector<std::pair<std::size_t, std::size_t>> windows;  // first and last word of each, from 1
};

class WordWindows : public ::testing::TestWithParam<WindowCase> {};

// Each window holds up to 150 words and starts 130 after the one before: 1, 131, 261 and so on.
TEST_P(WordWindows, OverlapByTwentyWords) {
    std::vector<std::string> expected;
    for (const auto& [first, last] : GetParam().windows) expected.push_back(words(first, last));
    const std::string text = GetParam().word_count == 0 ? "" : words(1, GetParam().word_count);
    EXPECT_EQ(word_windows(text), expected);
    EXPECT_EQ(word_window_count(text), expected.size());
}

// The counts sit on both sides of each boundary. At 280 words the second window ends exactly with
// the text, so no third one repeats words 261 to 280; word 281 brings it in.
INSTANTIATE_TEST_SUITE_P(
    Counts, WordWindows,
    ::testing::Values(WindowCase{0, {}}, WindowCase{1, {{1, 1}}}, WindowCase{150, {{1, 150}}},
                      WindowCase{151, {{1, 150}, {131, 151}}}, WindowCase{280, {{1, 150}, {131, 280}}},
                      WindowCase{281, {{1, 150}, {131, 280}, {261, 281}}},
                      WindowCase{1000,
                                 {{1, 150}, {131, 280}, {261, 410}, {391, 540}, {521, 670}, {651, 800}, {781, 930},
                                  {911, 1000}}}),
    [](const ::testing::TestParamInfo<WindowCase>& param_info) { return "Words" + std::to_string(param_info.param.word_count); });

TEST(WordWindows, WordsAreSplitAtAnyUnicodeWhiteSpace) {
    // Tabs, runs of blanks, line breaks, no-break, em and ideographic spaces, next-line and line
    // separators all split; a zero-width space is not white space and stays inside its word.
    const std::string text = "  a\tb   c\nd\r\ne\u00a0f\u2003g\u3000h\u0085i\u2028j\u1680k l\u200bm \n";
    // All words fit one window, where single spaces replace whatever parted them.
    EXPECT_EQ(word_windows(text), std::vector<std::string>{"a b c d e f g h i j k l\u200bm"});
}

TEST(WordWindows, TextWithoutWordsHasNoWindows) {
    // The second text ends in a no-break space, which takes two bytes in UTF-8, so looking at
    // ASCII blanks alone would find a word in it.
    for (const std::string text : {"", " \n\t\r\n \u00a0 "}) {
        EXPECT_TRUE(word_windows(text).empty());
        EXPECT_EQ(word_window_count(text), 0u);
    }
}

}  // namespace
