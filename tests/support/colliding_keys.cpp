#include "support/colliding_keys.hpp"

#include <cstdint>
#include <cstring>

namespace penmar::testing {
namespace {

// The constants of libstdc++'s _Hash_bytes for a 64-bit size_t, and the seed std::hash gives it.
constexpr std::uint64_t multiplier = 0xc6a4a7935bd1e995ULL;
constexpr std::uint64_t seed = 0xc70f6907ULL;

constexpr std::uint64_t inverse_of(std::uint64_t odd) {
    // Right in the lowest 3 bits; each of Newton's steps doubles the bits that are right.
    std::uint64_t inverse = odd;
    for (int i = 0; i < 5; ++i) inverse *= 2 - odd * inverse;
    return inverse;
}
constexpr std::uint64_t multiplier_inverse = inverse_of(multiplier);
static_assert(multiplier * multiplier_inverse == 1);

// Its own inverse, since 47 is more than half of 64.
constexpr std::uint64_t shift_mix(std::uint64_t v) { return v ^ (v >> 47); }

// What one 8-byte block adds to the state, and the block that adds a given value.
constexpr std::uint64_t block_value(std::uint64_t block) { return shift_mix(block * multiplier) * multiplier; }
constexpr std::uint64_t block_adding(std::uint64_t value) { return shift_mix(value * multiplier_inverse) * multiplier_inverse; }

bool stands_in_json_as_itself(std::uint64_t block) {
    for (int i = 0; i < 8; ++i) {
        const auto byte = static_cast<unsigned char>(block >> (8 * i));
        if (byte < 0x20 || byte > 0x7E || byte == '"' || byte == '\\') return false;
    }
    return true;
}

// The n-th block of printable characters: n in base 91 over the characters from '#' (after the
// quote) to '~', the backslash skipped.
std::uint64_t printable_block(std::uint64_t n) {
    std::uint64_t block = 0;
    for (int i = 0; i < 8; ++i) {
        auto digit = static_cast<unsigned char>('#' + n % 91);
        if (digit >= '\\') ++digit;
        block |= std::uint64_t{digit} << (8 * i);
        n /= 91;
    }
    return block;
}

}  // namespace

std::vector<std::string> keys_colliding_under_std_hash(std::size_t count) {
    // Every key is 16 bytes, so every key starts from the same state; each is made to reach state 0
    // after its second block, and so ends with the same hash.
    const std::uint64_t start = seed ^ (16 * multiplier);
    std::vector<std::string> keys;
    keys.reserve(count);
    for (std::uint64_t n = 0; keys.size() < count; ++n) {
        const std::uint64_t first = printable_block(n);
        const std::uint64_t state = (start ^ block_value(first)) * multiplier;
        const std::uint64_t second = block_adding(state);  // state ^ block_value(second) == 0
        if (!stands_in_json_as_itself(second)) continue;
        std::string key(16, '\0');
        std::memcpy(key.data(), &first, 8);
        std::memcpy(key.data() + 8, &second, 8);
        keys.push_back(std::move(key));
    }
    return keys;
}

}  // namespace penmar::testing
