/*
 * Decodes and encodes UTF-8 by bit arithmetic, keeping no state between calls. Whole-text
 * validation steps over ASCII bytes itself and hands any other position to the sequence decoder,
 * so both judge a sequence by the same rules.
 */
#include "lib/utf8.hpp"

namespace penmar {

std::size_t utf8_sequence_length(std::string_view text, std::size_t& consumed) {
    const auto lead = static_cast<unsigned char>(text[0]);
    consumed = 1;
    if (lead < 0x80) return 1;
    std::size_t length;
    std::uint32_t code;
    if ((lead & 0xE0) == 0xC0) length = 2, code = lead & 0x1F;
    else if ((lead & 0xF0) == 0xE0) length = 3, code = lead & 0x0F;
    else if ((lead & 0xF8) == 0xF0) length = 4, code = lead & 0x07;
    else return 0;
    // Each continuation byte adds six bits: E2 82 AC starts as 0x2, becomes 0x82, then 0x20AC.
    // `consumed` moves only past bytes that fitted, so E2 82 41 answers 0 with `consumed` at 2,
    // leaving the 41 out.
    for (std::size_t k = 1; k < length; ++k) {
        if (k >= text.size()) return 0;
        const auto next = static_cast<unsigned char>(text[k]);
        if ((next & 0xC0) != 0x80) return 0;
        code = (code << 6) | (next & 0x3F);
        consumed = k + 1;
    }
    // The bits fitted, but the value may still be refused: C0 80 decodes to 0, which needs one
    // byte and not two. `consumed` then covers the whole sequence.
    if ((length == 2 && code < 0x80) || (length == 3 && code < 0x800) || (length == 4 && code < 0x10000) ||
        (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
        return 0;
    return length;
}

bool is_valid_utf8(std::string_view text) {
    std::size_t i = 0;
    std::size_t consumed = 0;
    while (i < text.size()) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        const std::size_t length = utf8_sequence_length(text.substr(i), consumed);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

void append_utf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        // 0xE9 becomes C3 A9: the top bits go into the lead byte, the low six into the
        // continuation byte.
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

}  // namespace penmar
