/*
 * Reads minisign public keys and signatures and checks packages against them with libsodium.
 * Parsing comes first and turns base64 text into fixed-size key and signature records; the
 * verifying functions work only on those records. A signature covers either the message itself or
 * its BLAKE2b digest, and the prehashed flag set while parsing decides which bytes are checked. A
 * full verification compares key ids, then checks the signature over those bytes, then the second
 * signature over the trusted comment. Failures come back as error texts in the expected result.
 */
#include "platform/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <vector>

namespace penmar::platform {
namespace {

constexpr std::string_view untrusted_prefix = "untrusted comment: ";
// The trailing space belongs to the prefix: the parser cuts off exactly this many characters to
// get the signed comment.
constexpr std::string_view trusted_prefix = "trusted comment: ";

bool sodium_ready() {
    // sodium_init returns 0 on the first success, 1 if already started and -1 on failure. The
    // static makes it run once, even with several threads calling.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Splits at "\n", dropping a "\r" before it; a final newline ends the last line.
std::vector<std::string_view> lines_of(std::string_view text) {
    // The views point into `text`, which must outlive them. "a\r\nb\n" gives "a" and "b", while an
    // extra blank line at the end counts as an empty line and so fails the parsers' exact line
    // counts.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        // Leaving here matters: npos + 1 wraps to 0, so remove_prefix would drop nothing and the
        // loop would not end.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// Needed before decoding because decode_base64 accepts no whitespace, not even a file's final
// newline. Text of nothing but whitespace gives an empty string.
std::string trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

std::expected<void, std::string> check_key(const MinisignPublicKey& key, const MinisignSignature& signature) {
    if (!sodium_ready()) return std::unexpected("the signature library could not start");
    // Comparing ids first gives a clearer message for a package signed with another key; the proof
    // itself is the signature check that follows.
    if (signature.key_id != key.key_id)
        return std::unexpected("the package was signed with another key than the program trusts");
    return {};
}

// Expects check_key to have passed, which also starts the signature library.
std::expected<void, std::string> check_comment(const MinisignPublicKey& key, const MinisignSignature& signature) {
    // The trusted comment is signed together with the signature, so it cannot be altered or moved
    // to another package.
    std::vector<unsigned char> comment_message(signature.signature.begin(), signature.signature.end());
    // The order is fixed by the format: the 64 signature bytes, then the comment without its
    // prefix. A 20-byte comment makes an 84-byte message.
    comment_message.insert(comment_message.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    if (crypto_sign_verify_detached(signature.comment_signature.data(), comment_message.data(), comment_message.size(),
                                    key.key.data()) != 0)
        return std::unexpected("the signature's trusted comment does not match");
    return {};
}

// `signed_bytes` is the digest for a prehashed signature and the whole message otherwise; the
// caller must pass the one that matches the signature's flag.
std::expected<void, std::string> verify_with_digest(const MinisignPublicKey& key, const MinisignSignature& signature,
                                                    const unsigned char* signed_bytes, std::size_t signed_size) {
    if (auto checked = check_key(key, signature); !checked) return checked;
    if (crypto_sign_verify_detached(signature.signature.data(), signed_bytes, signed_size, key.key.data()) != 0)
        return std::unexpected("the package's signature does not match");
    return check_comment(key, signature);
}

}  // namespace

std::expected<std::string, std::string> decode_base64(std::string_view text) {
    if (!sodium_ready()) return std::unexpected("the signature library could not start");
    // Base64 decodes to fewer bytes than it has characters, so the text's length is room enough;
    // the string is cut to the real length afterwards.
    std::string out(text.size(), '\0');
    std::size_t length = 0;
    const char* end = nullptr;
    // No characters are set to be ignored, so decoding stops at the first foreign one. Comparing
    // `end` with the end of the text refuses input that is only partly base64.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                          &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size())
        return std::unexpected("not base64 text");
    out.resize(length);
    return out;
}

std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view base64_file) {
    // There are two layers of base64: the whole key file is encoded once, and its second line is
    // itself the encoded key.
    const auto file = decode_base64(trim(base64_file));
    if (!file) return std::unexpected("the update public key is not base64 text");
    const auto lines = lines_of(*file);
    if (lines.size() != 2 || !lines[0].starts_with(untrusted_prefix))
        return std::unexpected("the update public key is not a minisign public key file");
    const auto key_line = decode_base64(lines[1]);
    // The 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the key. The exact size
    // check keeps the copies below within the decoded text.
    if (!key_line || key_line->size() != 42 || !key_line->starts_with("Ed"))
        return std::unexpected("the update public key is not an Ed25519 minisign key");
    MinisignPublicKey key;
    std::memcpy(key.key_id.data(), key_line->data() + 2, 8);
    std::memcpy(key.key.data(), key_line->data() + 10, 32);
    return key;
}

std::expected<MinisignSignature, std::string> parse_minisign_signature(std::string_view file_text) {
    const auto invalid = std::unexpected(std::string("the package's signature is not a minisign signature"));
    const auto lines = lines_of(file_text);
    if (lines.size() != 4 || !lines[0].starts_with(untrusted_prefix) || !lines[2].starts_with(trusted_prefix))
        return invalid;
    const auto signature_line = decode_base64(lines[1]);
    // Here the layout is 2 bytes of algorithm, 8 of key id and 64 of signature, 74 in all.
    if (!signature_line || signature_line->size() != 74) return invalid;
    MinisignSignature signature;
    const std::string_view algorithm = std::string_view(*signature_line).substr(0, 2);
    // Only the case of the second letter differs: "ED" signs the BLAKE2b digest, "Ed" the message
    // itself.
    if (algorithm == "ED") signature.prehashed = true;
    else if (algorithm != "Ed") return invalid;
    std::memcpy(signature.key_id.data(), signature_line->data() + 2, 8);
    std::memcpy(signature.signature.data(), signature_line->data() + 10, 64);
    // Copied because the line is only a view into the caller's text. It must stay byte for byte as
    // signed, so it is not trimmed.
    signature.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
    const auto comment_signature = decode_base64(lines[3]);
    if (!comment_signature || comment_signature->size() != 64) return invalid;
    std::memcpy(signature.comment_signature.data(), comment_signature->data(), 64);
    return signature;
}

std::expected<MinisignSignature, std::string> parse_minisign_signature_base64(std::string_view base64_file) {
    const auto file = decode_base64(trim(base64_file));
    if (!file) return std::unexpected("the package's signature is not base64 text");
    return parse_minisign_signature(*file);
}

std::expected<void, std::string> verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                                                 std::string_view message) {
    // Checked here as well as in check_key, since the hashing below uses the library before
    // check_key runs.
    if (!sodium_ready()) return std::unexpected("the signature library could not start");
    const auto* bytes = reinterpret_cast<const unsigned char*>(message.data());
    if (!signature.prehashed) return verify_with_digest(key, signature, bytes, message.size());
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, bytes, message.size(), nullptr, 0);
    return verify_with_digest(key, signature, digest, sizeof digest);
}

// Lets the comment be relied on without the package at hand. Success says nothing about the bytes
// of a package; that takes one of the other two functions.
std::expected<void, std::string> verify_minisign_trusted_comment(const MinisignPublicKey& key,
                                                                 const MinisignSignature& signature) {
    if (auto checked = check_key(key, signature); !checked) return checked;
    return check_comment(key, signature);
}

std::expected<void, std::string> verify_minisign_file(const MinisignPublicKey& key, const MinisignSignature& signature,
                                                      const std::filesystem::path& file) {
    if (!sodium_ready()) return std::unexpected("the signature library could not start");
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::unexpected("the downloaded package cannot be read");
    if (!signature.prehashed) {
        // A signature over the message itself needs all of it at once, so the file is read into
        // memory whole.
        std::string message((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad()) return std::unexpected("the downloaded package cannot be read");
        return verify_minisign(key, signature, message);
    }
    crypto_generichash_state state;
    // No key and the longest digest, 64 bytes, as in verify_minisign; other settings would give a
    // different digest and the signature would not match.
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    std::vector<char> buffer(64 * 1024);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        // The last read usually falls short and ends the loop, but its bytes still count: a file
        // of 150,000 bytes is hashed as 65,536, 65,536 and 18,928. gcount keeps stale buffer
        // contents out of the digest.
        crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(buffer.data()),
                                  static_cast<unsigned long long>(in.gcount()));
    }
    // Reaching the end of the file also stops the loop, so only `bad` tells a read error apart.
    // Without this check a half-read file would be reported as a wrong signature.
    if (in.bad()) return std::unexpected("the downloaded package cannot be read");
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash_final(&state, digest, sizeof digest);
    return verify_with_digest(key, signature, digest, sizeof digest);
}

}  // namespace penmar::platform
