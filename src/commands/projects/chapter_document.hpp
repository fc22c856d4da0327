// Plain text out of a chapter document (the editor's state as JSON). The rule every reader of
// chapter documents shares: "text" and "entity" nodes give their `text`, a ghost's suggestion is
// never chapter text, tabs and line breaks give nothing, and each paragraph, heading or quote ends
// with one line feed.
#pragma once

#include "lib/strict_json.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace penmar {

// How deep the walkers of chapter documents go. A document nested deeper than this counts as one
// that does not parse, so a hostile file can never exhaust the stack.
inline constexpr int max_chapter_document_depth = max_json_depth;

// Appends the chapter text of `value` to `out`, a line feed after each paragraph, heading or quote
// unless `out` already ends with one. Answers false, leaving `out` partly filled, when the value is
// nested deeper than `max_chapter_document_depth`.
bool extract_plain_text(const ordered_json& value, std::string& out);

// Where a reader starts: the value of "root" when the document is an object that has one, else the
// whole document.
const ordered_json& chapter_document_start(const ordered_json& document);

// Removes every character with the Unicode White_Space property from both ends.
std::string trim_white_space(std::string_view text);

// The trimmed plain text of a chapter file's text, or nothing when the text does not parse as JSON
// (an empty text included) or is nested too deep.
std::optional<std::string> chapter_plain_text(std::string_view document_text);

}  // namespace penmar
