/*
 * Checks the packed assets against the sample folder they are compared with: same paths, same
 * bytes, same number of files, and the right answers for missing names and damaged data.
 */
#include "lib/page_assets.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

const std::filesystem::path sample_folder = std::filesystem::path(PENMAR_SOURCE_DIR) / "tests/fixtures/page-sample";

std::string read_bytes(const std::filesystem::path& path) {
    // Binary mode keeps the bytes as they are on disk, for an exact comparison.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

TEST(PackAssets, EveryFileUnpacksToItsOriginalBytes) {
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(sample_folder)) {
        if (!entry.is_regular_file()) continue;
        ++files;
        // Assets are looked up by their path below the sample folder with forward slashes, such as
        // "assets/style.css".
        const auto path = std::filesystem::relative(entry.path(), sample_folder).generic_string();
        const auto* asset = penmar::find_asset(path);
        ASSERT_NE(asset, nullptr) << path;
        const auto unpacked = penmar::unpack_asset(*asset);
        ASSERT_TRUE(unpacked) << unpacked.error();
        EXPECT_EQ(*unpacked, read_bytes(entry.path())) << path;
    }
    // The loop shows that no file is missing from the pack; equal counts show that the pack holds
    // nothing extra.
    EXPECT_EQ(penmar::packed_assets().size(), files);
}

TEST(PackAssets, KnowsMimeTypesAndMissingFiles) {
    EXPECT_EQ(penmar::find_asset("index.html")->mime_type, "text/html");
    EXPECT_EQ(penmar::find_asset("assets/style.css")->mime_type, "text/css");
    EXPECT_EQ(penmar::find_asset("assets/noise.bin")->mime_type, "application/octet-stream");
    EXPECT_EQ(penmar::find_asset("missing.js"), nullptr);
    // A folder is not an asset, even though files are packed below it.
    EXPECT_EQ(penmar::find_asset("assets"), nullptr);
}

TEST(PackAssets, RefusesDamagedData) {
    const auto* asset = penmar::find_asset("index.html");
    // Works on a copy, so the entry in the packed table keeps its size for the other tests.
    penmar::PackedAsset damaged = *asset;
    damaged.size /= 2;
    EXPECT_FALSE(penmar::unpack_asset(damaged));
}

}  // namespace
