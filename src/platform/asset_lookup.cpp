/*
 * Turns a request URL into a relative asset name and that name into a complete response. The path
 * is cut out of the URL, decoded and offered to the finder in several spellings, and the first hit
 * is unpacked. A miss or a failed unpacking comes back as a plain-text response with its own
 * status.
 */
#include "platform/asset_lookup.hpp"

#include <optional>

namespace penmar::platform {
namespace {

std::optional<int> hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return std::nullopt;
}

// A "%" that does not start a valid escape is kept as it is, as browsers do.
std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const auto high = hex_value(text[i + 1]);
            const auto low = hex_value(text[i + 2]);
            if (high && low) {
                // For "%2F" this gives 2 * 16 + 15 = 47, a "/"; the extra step of two then passes
                // over both digits.
                out += static_cast<char>(*high * 16 + *low);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

}  // namespace

std::string_view path_of_url(std::string_view url) {
    const auto scheme_end = url.find("://");
    if (scheme_end != std::string_view::npos) {
        url.remove_prefix(scheme_end + 3);
        const auto path_start = url.find_first_of("/?#");
        url = path_start == std::string_view::npos ? std::string_view() : url.substr(path_start);
    }
    return url.substr(0, url.find_first_of("?#"));
}

std::string asset_path_of_url(std::string_view url) {
    std::string_view path = path_of_url(url);
    // Runs before decoding, so only a literal slash is dropped: "/a/" ends as "a", but "/a%2F" as
    // "a/".
    if (!path.empty() && path.back() == '/') path.remove_suffix(1);
    std::string decoded = percent_decode(path);
    if (!decoded.empty() && decoded.front() == '/') decoded.erase(0, 1);
    return decoded.empty() ? "index.html" : decoded;
}

const PackedAsset* lookup_asset(std::string_view path, const AssetFinder& find) {
    const std::string name(path);
    // The last candidate does not depend on the path, so an unknown path gets index.html with
    // status 200.
    for (const std::string& candidate : {name, name + ".html", name + "/index.html", std::string("index.html")})
        if (const PackedAsset* asset = find(candidate)) return asset;
    return nullptr;
}

AssetResponse serve_asset(std::string_view url, const AssetFinder& find) {
    const PackedAsset* asset = lookup_asset(asset_path_of_url(url), find);
    if (!asset) return {404, "text/plain", "Not found"};
    auto bytes = unpack_asset(*asset);
    if (!bytes) return {500, "text/plain", bytes.error()};
    return {200, std::string(asset->mime_type), std::move(*bytes)};
}

}  // namespace penmar::platform
