/*
 * Parses a version by peeling text off its end: the build after the first "+", then the
 * pre-release after the first "-", then exactly three numbers. The build goes first because it may
 * contain "-" itself. Comparison walks the parsed fields from major to pre-release, and the first
 * difference decides.
 */
#include "platform/semantic_version.hpp"

#include <algorithm>
#include <charconv>

namespace penmar::platform {
namespace {

bool all_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "0" passes but "01" is refused, and so is a value too large for 64 bits, which from_chars
// reports as an error.
std::optional<std::uint64_t> number(std::string_view text) {
    if (!all_digits(text) || (text.size() > 1 && text.front() == '0')) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Empty parts are kept: "1..2" gives "1", "" and "2", and empty text gives one empty part, so the
// callers' checks refuse stray dots. The views point into the caller's text.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

bool identifier_characters(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
}

std::strong_ordering compare_identifiers(const std::string& left, const std::string& right) {
    const bool left_numeric = all_digits(left), right_numeric = all_digits(right);
    if (left_numeric && right_numeric) {
        // Comparing lengths first avoids converting to a number, so long identifiers cannot
        // overflow: "10" beats "9". This needs identifiers without leading zeros, which
        // parse_version ensures.
        if (left.size() != right.size()) return left.size() <=> right.size();
        return left.compare(right) <=> 0;
    }
    // An identifier of digits alone sorts below one with a letter or hyphen: "1" comes before
    // "alpha".
    if (left_numeric != right_numeric) return left_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    return left.compare(right) <=> 0;
}

}  // namespace

std::strong_ordering Version::operator<=>(const Version& other) const {
    if (auto order = major <=> other.major; order != 0) return order;
    if (auto order = minor <=> other.minor; order != 0) return order;
    if (auto order = patch <=> other.patch; order != 0) return order;
    // At least one list is empty here, so equal sizes mean that both versions are releases.
    if (prerelease.empty() || other.prerelease.empty())
        return other.prerelease.size() == prerelease.size() ? std::strong_ordering::equal
               : prerelease.empty()                         ? std::strong_ordering::greater
                                                            : std::strong_ordering::less;
    const std::size_t common = std::min(prerelease.size(), other.prerelease.size());
    for (std::size_t i = 0; i < common; ++i)
        if (auto order = compare_identifiers(prerelease[i], other.prerelease[i]); order != 0) return order;
    // When the shared identifiers are equal, the longer list wins: "beta" comes before "beta.2".
    return prerelease.size() <=> other.prerelease.size();
}

std::optional<Version> parse_version(std::string_view text) {
    Version version;
    if (const auto plus = text.find('+'); plus != std::string_view::npos) {
        const std::string_view build = text.substr(plus + 1);
        for (const auto part : split(build, '.'))
            if (!identifier_characters(part)) return std::nullopt;
        version.build = std::string(build);
        text = text.substr(0, plus);
    }
    if (const auto dash = text.find('-'); dash != std::string_view::npos) {
        for (const auto part : split(text.substr(dash + 1), '.')) {
            if (!identifier_characters(part)) return std::nullopt;
            // "beta.02" is refused, while "beta.0a" passes because it is not all digits.
            if (all_digits(part) && part.size() > 1 && part.front() == '0') return std::nullopt;
            version.prerelease.emplace_back(part);
        }
        text = text.substr(0, dash);
    }
    const auto core = split(text, '.');
    if (core.size() != 3) return std::nullopt;
    const auto major = number(core[0]), minor = number(core[1]), patch = number(core[2]);
    if (!major || !minor || !patch) return std::nullopt;
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    return version;
}

}  // namespace penmar::platform
