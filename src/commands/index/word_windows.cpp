/*
 * Finds words in one pass over the UTF-8 text and groups them into overlapping windows.
 * `word_windows` and `word_window_count` share `for_each_word`, so they agree on what a word is;
 * the count's formula must also match the loop that cuts the windows.
 */
#include "commands/index/word_windows.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

namespace penmar {
namespace {

// The views passed to `on_word` point into `text` and last only as long as it does.
template <typename OnWord>
void for_each_word(std::string_view text, OnWord on_word) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t at = 0;
    int32_t word_start = -1;
    while (at < length) {
        const int32_t start = at;
        UChar32 c;
        U8_NEXT(bytes, at, length, c);
        // Malformed bytes give a negative `c` and count as part of a word.
        const bool space = c >= 0 && u_isUWhiteSpace(c);
        if (space && word_start >= 0) {
            on_word(text.substr(static_cast<std::size_t>(word_start), static_cast<std::size_t>(start - word_start)));
            word_start = -1;
        } else if (!space && word_start < 0) {
            word_start = start;
        }
    }
    // The last word has no white space after it to end it.
    if (word_start >= 0) on_word(text.substr(static_cast<std::size_t>(word_start)));
}

std::vector<std::string_view> split_words(std::string_view text) {
    std::vector<std::string_view> words;
    for_each_word(text, [&words](std::string_view word) { words.push_back(word); });
    return words;
}

constexpr std::size_t window_step = window_words - window_overlap;

}  // namespace

std::vector<std::string> word_windows(std::string_view text) {
    const auto words = split_words(text);
    std::vector<std::string> windows;
    for (std::size_t start = 0; start < words.size(); start += window_step) {
        const std::size_t end = std::min(start + window_words, words.size());
        std::string window;
        for (std::size_t i = start; i < end; ++i) {
            if (i > start) window += ' ';
            window += words[i];
        }
        windows.push_back(std::move(window));
        // With 280 words the windows are 0 to 150 and 130 to 280. Without this stop, a third would
        // start at 260 and repeat only words the second has.
        if (end == words.size()) break;
    }
    return windows;
}

std::size_t word_window_count(std::string_view text) {
    std::size_t words = 0;
    for_each_word(text, [&words](std::string_view) { ++words; });
    if (words == 0) return 0;
    if (words <= window_words) return 1;
    // The division rounds up: 280 words give 1 + 259 / 130 = 2 windows, 281 give 1 + 260 / 130 =
    // 3.
    return 1 + (words - window_words + window_step - 1) / window_step;
}

}  // namespace penmar
