#include "commands/index/word_windows.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

namespace penmar {
namespace {

std::vector<std::string_view> split_words(std::string_view text) {
    std::vector<std::string_view> words;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t at = 0;
    int32_t word_start = -1;
    while (at < length) {
        const int32_t start = at;
        UChar32 c;
        U8_NEXT(bytes, at, length, c);
        const bool space = c >= 0 && u_isUWhiteSpace(c);
        if (space && word_start >= 0) {
            words.push_back(
                text.substr(static_cast<std::size_t>(word_start), static_cast<std::size_t>(start - word_start)));
            word_start = -1;
        } else if (!space && word_start < 0) {
            word_start = start;
        }
    }
    if (word_start >= 0) words.push_back(text.substr(static_cast<std::size_t>(word_start)));
    return words;
}

}  // namespace

std::vector<std::string> word_windows(std::string_view text) {
    const auto words = split_words(text);
    std::vector<std::string> windows;
    const std::size_t step = window_words - window_overlap;
    for (std::size_t start = 0; start < words.size(); start += step) {
        const std::size_t end = std::min(start + window_words, words.size());
        std::string window;
        for (std::size_t i = start; i < end; ++i) {
            if (i > start) window += ' ';
            window += words[i];
        }
        windows.push_back(std::move(window));
        if (end == words.size()) break;
    }
    return windows;
}

}  // namespace penmar
