/*
 * Copies text into XML in runs: ordinary bytes wait until one must be replaced or dropped, then go
 * out in a single append. For "a<b" that is "a", then the escape, then "b" from the last flush.
 */
#include "commands/export/xml_text.hpp"

namespace penmar {

void append_xml_text(std::string& out, std::string_view text) {
    const std::size_t n = text.size();
    std::size_t plain_start = 0;
    auto flush = [&](std::size_t end) { out.append(text.data() + plain_start, end - plain_start); };
    for (std::size_t i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const char* replacement = nullptr;
        std::size_t skip = 1;
        switch (c) {
            case '&': replacement = "&amp;"; break;
            case '<': replacement = "&lt;"; break;
            case '>': replacement = "&gt;"; break;
            case '"': replacement = "&quot;"; break;
            case '\t':
            case '\n':
            // This continues the `for` loop, not the switch, so the byte stays in the waiting run.
            case '\r': continue;
            default:
                if (c < 0x20) {
                    // An empty replacement drops the byte, while null would mean there is nothing
                    // to replace.
                    replacement = "";
                } else if (c == 0xEF && i + 2 < n && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
                           (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xBE) {
                    replacement = "";  // U+FFFE or U+FFFF
                    skip = 3;
                } else {
                    continue;
                }
        }
        flush(i);
        out += replacement;
        // The loop adds one more, so a three-byte character moves `i` by three in total.
        i += skip - 1;
        plain_start = i + 1;
    }
    flush(n);
}

std::string xml_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    append_xml_text(out, text);
    return out;
}

}  // namespace penmar
