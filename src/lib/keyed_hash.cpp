#include "lib/keyed_hash.hpp"

#include <sodium.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace penmar {
namespace {

using Key = std::array<unsigned char, crypto_shorthash_KEYBYTES>;

// Drawn the first time a hash is asked for. libsodium's random source needs no start of its own and
// never fails: where the system gives no randomness, the library ends the process itself.
const Key& process_key() {
    static const Key key = [] {
        Key drawn;
        randombytes_buf(drawn.data(), drawn.size());
        return drawn;
    }();
    return key;
}

}  // namespace

std::size_t keyed_hash(std::string_view text) {
    static_assert(crypto_shorthash_BYTES == sizeof(std::uint64_t));
    unsigned char out[crypto_shorthash_BYTES];
    crypto_shorthash(out, reinterpret_cast<const unsigned char*>(text.data()), text.size(), process_key().data());
    std::uint64_t hash;
    std::memcpy(&hash, out, sizeof hash);
    return static_cast<std::size_t>(hash);
}

}  // namespace penmar
