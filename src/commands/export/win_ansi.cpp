#include "commands/export/win_ansi.hpp"

#include <unicode/utf8.h>

#include <cstdint>

namespace penmar {
namespace {

// Code page 1252 at 0x80 to 0x9F; 0 where the code page has no character.
constexpr char16_t high_codes[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

int win_ansi_code(UChar32 c) {
    if (c >= 0x20 && c < 0x7F) return c;
    if (c >= 0xA0 && c <= 0xFF) return c;
    for (int i = 0; i < 32; ++i)
        if (high_codes[i] != 0 && high_codes[i] == c) return 0x80 + i;
    return -1;
}

}  // namespace

std::string to_win_ansi(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
    const auto length = static_cast<std::int32_t>(utf8.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c >= 0x09 && c <= 0x0D) {
            out += ' ';
            continue;
        }
        if (c >= 0 && (c < 0x20 || c == 0x7F)) continue;
        const int code = c < 0 ? -1 : win_ansi_code(c);
        out += code < 0 ? '?' : static_cast<char>(code);
    }
    return out;
}

}  // namespace penmar
