/*
 * Turns the update service's JSON answer into a checked UpdateManifest, and builds the address to
 * ask. Members are checked one after another and the first failure ends the parse with its own
 * text. The url's scheme and the signature's form are not judged here; the updater does that.
 */
#include "platform/update_manifest.hpp"

#include "lib/app_config.hpp"

namespace penmar::platform {
namespace {

// An empty string is refused like a wrong type: {"url": ""} fails with "is not a text". `contains`
// comes before `at`, which throws on a missing key.
std::expected<std::string, std::string> required_text(const ordered_json& object, const char* key) {
    if (!object.contains(key)) return std::unexpected(std::string("the update manifest has no `") + key + "`");
    if (!object.at(key).is_string() || object.at(key).get_ref<const std::string&>().empty())
        return std::unexpected(std::string("the update manifest's `") + key + "` is not a text");
    return object.at(key).get<std::string>();
}

// The inner optional tells absence, the outer expected tells failure: a missing or null member
// gives nothing, "" is kept as a value, and a number is an error.
std::expected<std::optional<std::string>, std::string> optional_text(const ordered_json& object, const char* key) {
    if (!object.contains(key) || object.at(key).is_null()) return std::optional<std::string>{};
    if (!object.at(key).is_string())
        return std::unexpected(std::string("the update manifest's `") + key + "` is not a text");
    return std::optional<std::string>(object.at(key).get<std::string>());
}

}  // namespace

std::expected<UpdateManifest, std::string> parse_update_manifest(std::string_view body) {
    auto parsed = parse_json(body);
    if (!parsed) return std::unexpected("the update service answered with something that is not JSON");
    const ordered_json& object = parsed->value;
    if (!object.is_object()) return std::unexpected("the update manifest is not a JSON object");

    UpdateManifest manifest;
    auto version = required_text(object, "version");
    if (!version) return std::unexpected(version.error());
    // Parsed before the text is moved out below. Both forms are kept: the updater compares the
    // parsed one with the running version and puts the text, as the service spelled it, into the
    // trusted comment it expects.
    const auto parsed_version = parse_version(*version);
    if (!parsed_version) return std::unexpected("the update manifest's version is not a semantic version");
    auto url = required_text(object, "url");
    if (!url) return std::unexpected(url.error());
    auto signature = required_text(object, "signature");
    if (!signature) return std::unexpected(signature.error());
    auto notes = optional_text(object, "notes");
    if (!notes) return std::unexpected(notes.error());
    auto pub_date = optional_text(object, "pub_date");
    if (!pub_date) return std::unexpected(pub_date.error());

    manifest.version = std::move(*version);
    manifest.parsed_version = *parsed_version;
    manifest.url = std::move(*url);
    manifest.signature = std::move(*signature);
    manifest.notes = std::move(*notes);
    manifest.pub_date = std::move(*pub_date);
    manifest.raw = object;
    return manifest;
}

// A config made for this call carries the endpoint and version to update_check_url, so the
// caller's values are filled in.
std::string update_endpoint_url(std::string_view endpoint, std::string_view target, std::string_view current_version) {
    AppConfig config;
    config.update_endpoint = std::string(endpoint);
    config.version = std::string(current_version);
    return update_check_url(config, std::string(target));
}

}  // namespace penmar::platform
