// The program's one JSON writer: the text of its files (`meta.json`, `worldbuilding.json`, a
// rewritten chapter) and of every command result come from here, so a value is written the same
// way wherever it goes. Only the quotation mark, the backslash and U+0000 to U+001F are escaped
// (\b \f \n \r \t, the others as \u00xx in lowercase); every other character is written as it is.
// Numbers with a fraction or an exponent are written by `format_float` (80.0, 1000000000000000.0,
// 1e-7); whole numbers as integers; 32-bit values made by `float32_json` by `format_float32`. Bytes that are not UTF-8 are written as U+FFFD, so the writer
// never fails and its text always reads back.
#pragma once

#include "lib/strict_json.hpp"

#include <string>
#include <string_view>

namespace penmar {

// No white space between tokens; the keys of each object in the value's own order.
std::string compact_json_text(const ordered_json& value);

// Two-space indentation, "key": value with one blank, "[]" and "{}" for empty lists and objects,
// no line break at the end.
std::string pretty_json_text(const ordered_json& value);

// The compact form of a value whose objects keep their keys in ascending byte order, as a
// rewritten chapter document is stored.
std::string compact_sorted_json_text(const nlohmann::json& value);

// A 32-bit value for the writer. The document model holds only 64-bit numbers, and their shortest
// form is not the float's: 1.5e14 reads "150000000000000.0" as a 64-bit value and "1.5e14" as a
// 32-bit one. So the float is kept whole (as its four bytes, in a value tagged for the writer) and
// written by `format_float32`; a value that is not finite is written null. Only this writer knows
// the tag, so such a value belongs in what it writes and nowhere else.
ordered_json float32_json(float value);

// The pieces of the writer, for a writer of its own form (the rewrite of a chapter document, the
// vector database's request bodies): a JSON string of `text`, a fractional number, a 32-bit one.
void append_json_string(std::string& out, std::string_view text);
void append_json_number(std::string& out, double value);
void append_json_float32(std::string& out, float value);

}  // namespace penmar
