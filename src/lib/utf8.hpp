// UTF-8 as the program reads and writes it: whether bytes are well-formed, one character at a time
// or as a whole text, and the bytes of one character. Overlong forms, surrogates and values past
// U+10FFFF are not UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace penmar {

// The length of the well-formed UTF-8 sequence at the start of `text` (which is not empty), or 0
// when there is none, also when the sequence is cut short by the end of `text`. `consumed` is then
// how many bytes make up the ill-formed part (the lead byte and the continuation bytes that still
// fitted), which a writer replaces by one U+FFFD.
std::size_t utf8_sequence_length(std::string_view text, std::size_t& consumed);

bool is_valid_utf8(std::string_view text);

// Appends the UTF-8 bytes of one Unicode scalar value.
void append_utf8(std::string& out, std::uint32_t code);

}  // namespace penmar
