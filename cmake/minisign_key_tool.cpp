// Configure-time helper. `generate PUB SECRET` makes a development update key pair: PUB gets the
// base64 text of a minisign public key file, SECRET the hex of the key id and Ed25519 secret key.
// `check TEXT` verifies that TEXT decodes as a minisign public key file.
#include <sodium.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

// The encoded length counts the terminating NUL: 42 bytes give 57 here, and 56 characters are
// returned.
std::string to_base64(const unsigned char* data, size_t size) {
    std::string out(sodium_base64_encoded_len(size, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // drop the terminating NUL
    return out;
}

// Decoded bytes never outnumber the characters, so `out` starts at the text's length and is cut to
// the decoded size. No characters are skipped: a space or line end anywhere fails the whole text,
// while empty text decodes to no bytes.
bool from_base64(const std::string& text, std::vector<unsigned char>& out) {
    out.assign(text.size(), 0);
    size_t length = 0;
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return false;
    out.resize(length);
    return true;
}

std::string to_hex(const unsigned char* data, size_t size) {
    std::string out(size * 2 + 1, '\0');
    sodium_bin2hex(out.data(), out.size(), data, size);
    out.resize(size * 2);
    return out;
}

int generate(const char* public_path, const char* secret_path) {
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    unsigned char key_id[8];
    crypto_sign_keypair(pk, sk);
    randombytes_buf(key_id, sizeof key_id);

    // Two algorithm letters, 8 bytes of key id and 32 of public key: the 42 bytes `check`
    // requires.
    std::vector<unsigned char> key_line{'E', 'd'};
    key_line.insert(key_line.end(), key_id, key_id + 8);
    key_line.insert(key_line.end(), pk, pk + sizeof pk);
    std::uint64_t id_number = 0;
    // The id is read least significant byte first: bytes 01 00 00 00 00 00 00 00 print as
    // 0000000000000001.
    for (int i = 7; i >= 0; --i) id_number = (id_number << 8) | key_id[i];
    char id_text[17];
    std::snprintf(id_text, sizeof id_text, "%016llX", static_cast<unsigned long long>(id_number));

    const std::string file = std::string("untrusted comment: minisign public key ") + id_text + "\n" +
                             to_base64(key_line.data(), key_line.size()) + "\n";
    // The two-line file is encoded once more as a whole, so its key is under two layers of base64,
    // which `check` undoes in turn.
    std::ofstream(public_path) << to_base64(reinterpret_cast<const unsigned char*>(file.data()), file.size()) << "\n";
    std::ofstream(secret_path) << to_hex(key_id, sizeof key_id) << "\n" << to_hex(sk, sizeof sk) << "\n";
    return 0;
}

// Answers the exit status: 0 in silence, or 1 with the reason on standard output. TEXT must come
// without the line end `generate` writes after it.
int check(const std::string& text) {
    std::vector<unsigned char> file;
    if (!from_base64(text, file)) {
        std::cout << "not base64 text";
        return 1;
    }
    const std::string content(file.begin(), file.end());
    const auto newline = content.find('\n');
    if (newline == std::string::npos || content.rfind("untrusted comment: ", 0) != 0) {
        std::cout << "not a minisign public key file (no comment line)";
        return 1;
    }
    // Line ends must go first, since the decoder refuses them; one left inside, as before a third
    // line, makes the key fail.
    std::string key_text = content.substr(newline + 1);
    while (!key_text.empty() && (key_text.back() == '\n' || key_text.back() == '\r')) key_text.pop_back();
    std::vector<unsigned char> key;
    // The size is tested before the letters, so a short or empty key is never indexed.
    if (!from_base64(key_text, key) || key.size() != 42 || key[0] != 'E' || key[1] != 'd') {
        std::cout << "the key line is not an Ed25519 minisign public key";
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Must precede every other sodium call; a repeated initialisation answers 1, so only a
    // negative value is failure.
    if (sodium_init() < 0) return 2;
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "generate" && argc == 4) return generate(argv[2], argv[3]);
    if (mode == "check" && argc == 3) return check(argv[2]);
    std::cout << "usage: generate PUB SECRET | check TEXT";
    return 2;
}
