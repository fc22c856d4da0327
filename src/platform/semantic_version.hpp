// Semantic versions ("1.4.0", "2.0.0-beta.2+build.7") and their precedence, for deciding whether an
// offered update is newer than the running program.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace penmar::platform {

struct Version {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> prerelease;  // dot-separated identifiers; empty for a release
    std::string build;                    // ignored for precedence

    // Precedence: build metadata ignored; a pre-release sorts before its release.
    std::strong_ordering operator<=>(const Version& other) const;
    bool operator==(const Version& other) const { return (*this <=> other) == 0; }
};

// Strict reading: three numbers without leading zeros, then optional "-pre.release" and "+build".
std::optional<Version> parse_version(std::string_view text);

}  // namespace penmar::platform
