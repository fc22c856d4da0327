// Literal search for global replace: byte for byte, or ignoring case by the Unicode full
// lower-case mapping of the root locale (never the process locale, so a Turkish system matches
// "I" the way every other system does).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace penmar {

struct TextSpan {
    std::size_t begin = 0;
    std::size_t end = 0;
};

class TextMatcher {
public:
    // `find` must not be empty.
    TextMatcher(std::string_view find, bool case_sensitive);

    // The leftmost match in `text` starting at or after byte `from` (a character boundary).
    // Ignoring case, a match is a run of whole characters whose lower-case form, taken of the run
    // by itself, equals the lower-case form of `find`.
    std::optional<TextSpan> find_in(std::string_view text, std::size_t from) const;

    // The number of matches `replace_text` would replace in `text`.
    std::uint64_t count_in(std::string_view text) const;

private:
    std::optional<std::size_t> match_at(std::string_view text, std::size_t start) const;

    std::string find_;
    std::string target_;  // lower-case `find`, when case is ignored
    bool case_sensitive_;
};

struct ReplacedText {
    std::string text;
    std::uint64_t count = 0;
};

// Replaces every match, left to right and without overlap; the replacement is inserted literally
// and never searched again, and the text between matches is copied byte for byte.
ReplacedText replace_text(std::string_view text, const TextMatcher& matcher, std::string_view replacement);
ReplacedText replace_text(std::string_view text, std::string_view find, std::string_view replacement,
                          bool case_sensitive);

// Full lower case of a whole text in the root locale.
std::string lower_case(std::string_view text);

}  // namespace penmar
