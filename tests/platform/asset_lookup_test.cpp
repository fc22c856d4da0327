/*
 * Follows a request from its URL to the bytes sent back: the URL is reduced to a path, the path is
 * looked up with fallbacks, and the asset found is unpacked into a response. The first two steps
 * are tested alone, the lookup against small made-up tables. The last tests run the whole chain,
 * mostly on the assets packed into the test program, and compare bodies with the source files on
 * disk.
 */
#include "platform/asset_lookup.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <tuple>

namespace {

using penmar::PackedAsset;
using penmar::platform::AssetFinder;

// A table of assets by path; only the path matters to the lookup.
AssetFinder table_of(std::initializer_list<std::string_view> paths) {
    // The returned closure shares ownership of the map, so the pointers it hands out stay valid
    // while a copy of the finder lives. The transparent comparator lets find take a string_view
    // without building a string.
    auto assets = std::make_shared<std::map<std::string, PackedAsset, std::less<>>>();
    for (auto path : paths) assets->emplace(std::string(path), PackedAsset{path, "text/plain", nullptr, 0, 0});
    return [assets](std::string_view path) -> const PackedAsset* {
        const auto found = assets->find(path);
        return found == assets->end() ? nullptr : &found->second;
    };
}

TEST(AssetPathOfUrl, DropsOriginQueryFragmentAndSlashesAndDecodes) {
    // The query is cut off before decoding: in "a%3Fb" the question mark appears only afterwards
    // and stays in the path. Malformed escapes such as "%zz" are kept as written, and ".." is
    // decoded but not resolved.
    const std::tuple<std::string_view, std::string_view> cases[] = {
        {"penmar-app://localhost", "index.html"},
        {"penmar-app://localhost/", "index.html"},
        {"penmar-app://localhost//", "index.html"},
        {"penmar-app://localhost?x=1", "index.html"},
        {"penmar-app://localhost/index.html", "index.html"},
        {"penmar-app://localhost/assets/app.js?v=3#top", "assets/app.js"},
        {"penmar-app://localhost/chapter/", "chapter"},
        {"penmar-app://localhost/My%20Book%2Fone.html", "My Book/one.html"},
        {"penmar-app://localhost/a%3Fb", "a?b"},
        {"penmar-app://localhost/100%", "100%"},
        {"penmar-app://localhost/%zz%4", "%zz%4"},
        {"penmar-app://localhost/%2e%2e/secret", "../secret"},
        {"/assets/app.js", "assets/app.js"},
        {"", "index.html"},
    };
    for (const auto& [url, path] : cases) EXPECT_EQ(penmar::platform::asset_path_of_url(url), path) << url;
}

TEST(LookupAsset, TriesThePathThenHtmlThenIndexThenThePage) {
    const auto find = table_of({"index.html", "about.html", "guide/index.html", "assets/app.js", "both", "both.html"});
    const std::tuple<std::string_view, std::string_view> cases[] = {
        {"index.html", "index.html"},
        {"assets/app.js", "assets/app.js"},
        {"about", "about.html"},                   // "<path>.html"
        {"guide", "guide/index.html"},             // "<path>/index.html"
        {"both", "both"},                          // the path itself comes first
        {"unknown/route", "index.html"},           // anything else gets the page
        {"../secret", "index.html"},               // the table has no folders to climb out of
        {"assets/missing.js", "index.html"},
    };
    for (const auto& [path, served] : cases) {
        const PackedAsset* asset = penmar::platform::lookup_asset(path, find);
        // Stops here on null, since the next line reads through the pointer.
        ASSERT_NE(asset, nullptr) << path;
        EXPECT_EQ(asset->path, served) << path;
    }
}

TEST(LookupAsset, FindsNothingWithoutAPageToFallBackTo) {
    // None of about, about.html, about/index.html and index.html is in this table, so every step
    // misses.
    EXPECT_EQ(penmar::platform::lookup_asset("about", table_of({"other.html"})), nullptr);
}

// Binary mode keeps line endings as they are on disk, which the byte comparison needs. A file that
// cannot be opened gives an empty text.
std::string fixture(const char* name) {
    std::ifstream in(std::filesystem::path(PENMAR_SOURCE_DIR) / "tests/fixtures/page-sample" / name, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The sample folder packed for the tests: index.html, assets/style.css, assets/noise.bin.
TEST(ServeAsset, AnswersWithTheUnpackedFileAndItsType) {
    // The last two rows name no asset: "assets/" becomes "assets", which has no index.html of its
    // own, so the page is served with status 200 and its own type.
    const std::tuple<std::string_view, std::string_view, const char*> cases[] = {
        {"penmar-app://localhost/", "text/html", "index.html"},
        {"penmar-app://localhost/assets/style.css?v=2", "text/css", "assets/style.css"},
        {"penmar-app://localhost/assets/noise.bin", "application/octet-stream", "assets/noise.bin"},
        {"penmar-app://localhost/assets/", "text/html", "index.html"},
        {"penmar-app://localhost/projects/42/", "text/html", "index.html"},
    };
    for (const auto& [url, type, file] : cases) {
        const auto response = penmar::platform::serve_asset(url);
        EXPECT_EQ(response.status, 200u) << url;
        EXPECT_EQ(response.content_type, type) << url;
        EXPECT_EQ(response.body, fixture(file)) << url;
    }
}

TEST(ServeAsset, FailsWithoutAPageAndOnDamagedBytes) {
    EXPECT_EQ(penmar::platform::serve_asset("penmar-app://localhost/x", table_of({})).status, 404u);

    // A copy, so the packed table keeps its entry for other tests. Halving the size makes it
    // disagree with the data, which must end in a 500, not in a partial body.
    PackedAsset damaged = *penmar::find_asset("index.html");
    damaged.size /= 2;
    const auto response = penmar::platform::serve_asset(
        "penmar-app://localhost/", [&](std::string_view) -> const PackedAsset* { return &damaged; });
    EXPECT_EQ(response.status, 500u);
}

}  // namespace
