// Checks minisign signatures of update packages with libsodium: the key id, the Ed25519 signature
// of the package (over the package itself, or over its BLAKE2b-512 hash for prehashed signatures)
// and the signature of the trusted comment. A package is trusted only when all three hold.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace penmar::platform {

struct MinisignPublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
    bool prehashed = false;  // "ED": the package's BLAKE2b-512 hash was signed; "Ed": the package itself
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, 64> comment_signature{};
};

// Reads the public key as configured: the base64 text of a minisign public key file (its comment
// line and its key line).
std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view base64_file);

// Reads the text of a minisign signature file (four lines).
std::expected<MinisignSignature, std::string> parse_minisign_signature(std::string_view file_text);

// The same, from the base64 text of such a file, as update manifests carry it.
std::expected<MinisignSignature, std::string> parse_minisign_signature_base64(std::string_view base64_file);

std::expected<void, std::string> verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                                                 std::string_view message);

// Checks the key id and the signature of the trusted comment alone. The comment is signed together
// with the package's signature, so it can be trusted before the package is at hand.
std::expected<void, std::string> verify_minisign_trusted_comment(const MinisignPublicKey& key,
                                                                 const MinisignSignature& signature);

// Reads the file in pieces for a prehashed signature; a legacy signature needs it whole in memory.
std::expected<void, std::string> verify_minisign_file(const MinisignPublicKey& key, const MinisignSignature& signature,
                                                      const std::filesystem::path& file);

// Standard base64 with padding; nullopt-like error for anything else.
std::expected<std::string, std::string> decode_base64(std::string_view text);

}  // namespace penmar::platform
