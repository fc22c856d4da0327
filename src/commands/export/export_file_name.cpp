/*
 * Turns an export title into a file name by filtering its characters, trimming spaces, filling in
 * a name if nothing is left and cutting to the byte limit. The cut comes last, so it measures the
 * name as it will be used.
 */
#include "commands/export/export_file_name.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace penmar {
namespace {

bool keeps_character(UChar32 c) {
    if (c == '-' || c == ' ') return true;
    // Wider than letters alone: it also covers the vowel signs that many scripts write inside
    // words.
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
    const auto category = u_charType(c);
    return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER || category == U_OTHER_NUMBER;
}

}  // namespace

std::string export_file_name(std::string_view title, std::string_view format) {
    std::string name;
    name.reserve(title.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(title.data());
    const auto length = static_cast<std::int32_t>(title.size());
    for (std::int32_t i = 0; i < length;) {
        const std::int32_t start = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        // U8_NEXT gives a negative value for malformed UTF-8, which becomes "_" like any refused
        // character: "a/b" turns into "a_b".
        if (c >= 0 && keeps_character(c)) name.append(title.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
        else name += '_';
    }

    const auto first = name.find_first_not_of(' ');
    if (first == std::string::npos) name.clear();
    else name = name.substr(first, name.find_last_not_of(' ') - first + 1);
    if (name.empty()) name = "Export";

    // A longer name would make the write fail with "File name too long"; cut it at a character
    // boundary (never inside a UTF-8 sequence) instead.
    const std::size_t budget = max_file_name_bytes - 1 - format.size();
    if (name.size() > budget) {
        // name[cut] is the first byte to go. While it is a continuation byte its character began
        // earlier, so the cut moves back to the lead byte.
        std::size_t cut = budget;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        name.resize(cut);
    }
    return name + "." + std::string(format);
}

}  // namespace penmar
