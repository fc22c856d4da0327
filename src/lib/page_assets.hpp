// The page's files, compressed with Brotli and compiled into the program by the asset packer.
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace penmar {

struct PackedAsset {
    std::string_view path;       // relative to the page folder, '/'-separated, e.g. "assets/index.js"
    std::string_view mime_type;
    const unsigned char* data;   // Brotli stream
    std::size_t size;
    std::size_t original_size;
};

// Every packed file, sorted by path. Defined by the generated source of each packed folder.
std::span<const PackedAsset> packed_assets();

const PackedAsset* find_asset(std::string_view path);

std::expected<std::string, std::string> unpack_asset(const PackedAsset& asset);

}  // namespace penmar
