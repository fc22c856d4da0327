// Cuts a chapter's text into the overlapping word windows the Story Bible stores.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace penmar {

inline constexpr std::size_t window_words = 150;
inline constexpr std::size_t window_overlap = 20;

// Words are the runs between Unicode white space. Each window holds 150 words joined by single
// blanks and starts 130 words after the one before, so neighbours share 20 words and a passage
// cut at a window's edge is still whole in the next. No words, no windows.
std::vector<std::string> word_windows(std::string_view text);

// How many windows `word_windows` cuts from `text`, without cutting them.
std::size_t word_window_count(std::string_view text);

}  // namespace penmar
