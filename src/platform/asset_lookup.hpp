// Which packed page file answers a request of the page's own URL scheme. Kept free of GTK so the
// rule can be tested without a display.
#pragma once

#include "lib/page_assets.hpp"

#include <functional>
#include <string>
#include <string_view>

namespace penmar::platform {

// Finds a packed file by its path relative to the page folder ("index.html", "assets/app.js").
using AssetFinder = std::function<const PackedAsset*(std::string_view)>;

// The path of a URL: what follows the scheme and the authority, up to a query or fragment. A text
// without "://" is read as a path.
std::string_view path_of_url(std::string_view url);

// The asset path of a request URL: scheme, host, query and fragment dropped, one trailing "/"
// dropped, percent escapes decoded, the leading "/" removed, and "" read as "index.html".
std::string asset_path_of_url(std::string_view url);

// The asset for a path as `asset_path_of_url` gives it: the path itself, else "<path>.html", else
// "<path>/index.html", else "index.html"; null only when none of these exists.
const PackedAsset* lookup_asset(std::string_view path, const AssetFinder& find = find_asset);

struct AssetResponse {
    unsigned status = 200;
    std::string content_type;
    std::string body;
};

// The full answer to a request: the asset decompressed with its content type, 404 when nothing
// answers the path, 500 when the packed bytes are damaged.
AssetResponse serve_asset(std::string_view url, const AssetFinder& find = find_asset);

}  // namespace penmar::platform
