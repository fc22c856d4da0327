// What the update service answers to a check: 204 without a body when nothing is offered, or a
// JSON object describing the one update for this target and version:
//   {"version": "0.2.0", "notes": "...", "pub_date": "2026-05-01T12:00:00Z",
//    "url": "https://.../penmar-studio-0.2.0", "signature": "<base64 of the .minisig file>"}
// `notes` and `pub_date` may be left out or null; other members are kept only in `raw`.
#pragma once

#include "lib/strict_json.hpp"
#include "platform/semantic_version.hpp"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace penmar::platform {

struct UpdateManifest {
    std::string version;
    Version parsed_version;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    std::string url;
    std::string signature;
    ordered_json raw;
};

std::expected<UpdateManifest, std::string> parse_update_manifest(std::string_view body);

// The endpoint with "{{target}}" and "{{current_version}}" filled in, in plain or percent-encoded form.
std::string update_endpoint_url(std::string_view endpoint, std::string_view target, std::string_view current_version);

}  // namespace penmar::platform
