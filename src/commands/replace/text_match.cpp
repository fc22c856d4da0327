#include "commands/replace/text_match.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace penmar {
namespace {

constexpr UChar32 capital_sigma = 0x03A3;
constexpr UChar32 capital_i_with_dot = 0x0130;

// The lower-case form of one character, context aside. In the root locale the full mapping
// differs from the simple one only for U+0130 (which becomes "i" and a combining dot) and for the
// capital sigma, whose form depends on its neighbours; the caller settles the sigma.
std::size_t lower_character(UChar32 c, char (&out)[8]) {
    if (c < 0x80) {
        out[0] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
        return 1;
    }
    if (c == capital_i_with_dot) {
        out[0] = 'i';
        out[1] = '\xCC';
        out[2] = '\x87';
        return 3;
    }
    const UChar32 lower = u_tolower(c);
    std::size_t length = 0;
    U8_APPEND_UNSAFE(reinterpret_cast<std::uint8_t*>(out), length, lower);
    return length;
}

}  // namespace

std::string lower_case(std::string_view text) {
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    unicode.toLower(icu::Locale::getRoot());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

TextMatcher::TextMatcher(std::string_view find, bool case_sensitive)
    : find_(find), target_(case_sensitive ? std::string() : lower_case(find)), case_sensitive_(case_sensitive) {}

std::optional<std::size_t> TextMatcher::match_at(std::string_view text, std::size_t start) const {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    auto i = static_cast<std::int32_t>(start);
    std::size_t matched = 0;
    bool has_sigma = false;
    bool ascii_only = true;
    while (matched < target_.size()) {
        if (i >= length) return std::nullopt;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) return std::nullopt;
        if (c >= 0x80) ascii_only = false;
        char lower[8];
        const std::size_t size = lower_character(c, lower);
        if (matched + size > target_.size()) return std::nullopt;
        if (c == capital_sigma) {
            // Small sigma or final sigma; which one is checked on the whole run below.
            has_sigma = true;
            if (target_[matched] != '\xCF' || (target_[matched + 1] != '\x83' && target_[matched + 1] != '\x82'))
                return std::nullopt;
        } else if (target_.compare(matched, size, lower, size) != 0) {
            return std::nullopt;
        }
        matched += size;
    }
    const std::string_view span = text.substr(start, static_cast<std::size_t>(i) - start);
    // The character-by-character test is exact except for sigma, whose form depends on the run as
    // a whole; confirm that case with the full mapping of the run by itself.
    if (!ascii_only && has_sigma && lower_case(span) != target_) return std::nullopt;
    return static_cast<std::size_t>(i);
}

std::optional<TextSpan> TextMatcher::find_in(std::string_view text, std::size_t from) const {
    if (case_sensitive_) {
        const auto begin = text.find(find_, from);
        if (begin == std::string_view::npos) return std::nullopt;
        return TextSpan{begin, begin + find_.size()};
    }
    const auto first = static_cast<unsigned char>(target_.front());
    for (std::size_t start = from; start < text.size();) {
        const auto lead = static_cast<unsigned char>(text[start]);
        // Most starting points fail on the first byte; skip them without decoding.
        const bool may_match = lead >= 0x80 || (lead >= 'A' && lead <= 'Z' ? lead + ('a' - 'A') : lead) == first;
        if (may_match)
            if (const auto end = match_at(text, start)) return TextSpan{start, *end};
        ++start;
        while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
    }
    return std::nullopt;
}

std::uint64_t TextMatcher::count_in(std::string_view text) const {
    std::uint64_t count = 0;
    std::size_t from = 0;
    while (const auto span = find_in(text, from)) {
        ++count;
        from = span->end;
    }
    return count;
}

ReplacedText replace_text(std::string_view text, const TextMatcher& matcher, std::string_view replacement) {
    ReplacedText result;
    std::size_t copied = 0;
    while (const auto span = matcher.find_in(text, copied)) {
        result.text.append(text.substr(copied, span->begin - copied));
        result.text.append(replacement);
        ++result.count;
        copied = span->end;
    }
    if (result.count == 0) return {std::string(text), 0};
    result.text.append(text.substr(copied));
    return result;
}

ReplacedText replace_text(std::string_view text, std::string_view find, std::string_view replacement,
                          bool case_sensitive) {
    return replace_text(text, TextMatcher(find, case_sensitive), replacement);
}

}  // namespace penmar
