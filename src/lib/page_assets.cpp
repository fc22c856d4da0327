/*
 * Finds a packed file by binary search and decompresses it into a new string on each request,
 * keeping no unpacked copy.
 */
#include "lib/page_assets.hpp"

#include <brotli/decode.h>

#include <algorithm>

namespace penmar {

const PackedAsset* find_asset(std::string_view path) {
    const auto assets = packed_assets();
    const auto found = std::lower_bound(assets.begin(), assets.end(), path,
                                        [](const PackedAsset& asset, std::string_view key) { return asset.path < key; });
    // The search stops at the first path not below the key, which may be another file's, hence the
    // equality test.
    return found != assets.end() && found->path == path ? &*found : nullptr;
}

std::expected<std::string, std::string> unpack_asset(const PackedAsset& asset) {
    std::string bytes(asset.original_size, '\0');
    // Goes in as the room available and comes back as the bytes written, so a stream that ends
    // short is noticed.
    std::size_t decoded = bytes.size();
    const auto result = BrotliDecoderDecompress(asset.size, asset.data, &decoded,
                                                reinterpret_cast<uint8_t*>(bytes.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset.original_size)
        return std::unexpected("packed asset " + std::string(asset.path) + " is damaged");
    return bytes;
}

}  // namespace penmar
