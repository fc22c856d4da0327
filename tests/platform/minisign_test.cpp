/*
 * Checks that minisign public keys and signatures are parsed strictly, and that a package passes
 * only with the trusted key's id, a matching package signature and a matching trusted comment. The
 * fixture makes two key pairs and one package once for the suite, and the tests sign that package,
 * change one part of the parsed result and compare the exact error text. The error text matters
 * because it shows which check refused the input. The last test works on the text forms instead,
 * damaging one element of a real key or signature at a time.
 */
#include "platform/minisign.hpp"
#include "platform/update_kit.hpp"

#include <gtest/gtest.h>

namespace {

using namespace penmar::platform;
using penmar::testing::base64;

// Key pairs and signatures made by Debian's minisign for this run.
class MinisignTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, so the tests share these keys and this
    // package. They change copies, never the shared values, which keeps them independent of their
    // order.
    static void SetUpTestSuite() {
        folder = new penmar::testing::TemporaryFolder();
        trusted = penmar::testing::generate_minisign_keys(folder->path(), "trusted");
        other = penmar::testing::generate_minisign_keys(folder->path(), "other");
        package = std::string("\x7f" "ELF penmar-studio 0.2.0\n", 24) + std::string(100000, 'p');
        // Signing reads the package from this file, while verification also takes it from memory,
        // so both must hold the same bytes.
        penmar::testing::write_whole_file(*folder / "package", package);
    }
    static void TearDownTestSuite() { delete folder; }

    // Signs the package file and parses the result. The value is taken without a check, so a
    // signature that does not parse ends the calling test here. Without `legacy` the signature is
    // a prehashed one.
    static MinisignSignature sign(const penmar::testing::MinisignKeys& keys, bool legacy = false) {
        return parse_minisign_signature(
                   penmar::testing::minisign_signature(keys, *folder / "package", "penmar-studio 0.2.0", legacy))
            .value();
    }
    static MinisignPublicKey key(const penmar::testing::MinisignKeys& keys) {
        return parse_minisign_public_key(keys.configured()).value();
    }

    // A pointer, so that the folder is made in SetUpTestSuite and not while the program's static
    // objects are set up.
    static inline penmar::testing::TemporaryFolder* folder = nullptr;
    static inline penmar::testing::MinisignKeys trusted, other;
    static inline std::string package;
};

TEST_F(MinisignTest, AcceptsPrehashedAndLegacySignaturesOfTheTrustedKey) {
    for (const bool legacy : {false, true}) {
        const auto signature = sign(trusted, legacy);
        EXPECT_EQ(signature.prehashed, !legacy);
        EXPECT_EQ(signature.trusted_comment, "penmar-studio 0.2.0");
        EXPECT_TRUE(verify_minisign(key(trusted), signature, package)) << legacy;
        // The file variant has to reach the same verdict as the one that takes the bytes from
        // memory, for both kinds of signature.
        EXPECT_TRUE(verify_minisign_file(key(trusted), signature, *folder / "package")) << legacy;
    }
}

TEST_F(MinisignTest, RefusesATamperedPackageAnotherKeyAndAnAlteredSignatureFile) {
    const auto signature = sign(trusted);

    std::string tampered = package;
    // Flips the lowest bit of one byte in the long run of 'p', turning it into 'q'. The length
    // stays the same, so only the content can give the change away; the appended "x" below covers
    // a changed length.
    tampered[tampered.size() / 2] ^= 0x01;
    EXPECT_EQ(verify_minisign(key(trusted), signature, tampered).error(), "the package's signature does not match");
    EXPECT_EQ(verify_minisign(key(trusted), signature, package + "x").error(), "the package's signature does not match");
    EXPECT_EQ(verify_minisign(key(trusted), sign(trusted, true), tampered).error(),
              "the package's signature does not match");

    // Signed by another key: its key id differs, so it is refused before any signature check.
    EXPECT_EQ(verify_minisign(key(trusted), sign(other), package).error(),
              "the package was signed with another key than the program trusts");

    // Another key's signature presented under the trusted key's id.
    auto forged_id = sign(other);
    // The id now matches, so the refusal has to come from the signature itself: a key id only
    // selects a key and proves nothing.
    forged_id.key_id = key(trusted).key_id;
    EXPECT_EQ(verify_minisign(key(trusted), forged_id, package).error(), "the package's signature does not match");

    // The right signature under another key id.
    auto wrong_id = signature;
    // XOR with 0xff inverts the whole byte, so the id is certain to differ whatever key was
    // generated.
    wrong_id.key_id[0] ^= 0xff;
    EXPECT_EQ(verify_minisign(key(trusted), wrong_id, package).error(),
              "the package was signed with another key than the program trusts");

    // The trusted comment is signed as well.
    auto altered_comment = signature;
    // The package and its own signature are untouched, so this error shows that the comment is
    // checked by a signature of its own.
    altered_comment.trusted_comment = "penmar-studio 9.9.9";
    EXPECT_EQ(verify_minisign(key(trusted), altered_comment, package).error(),
              "the signature's trusted comment does not match");

    // The comment can be trusted, or not, before the package is at hand.
    EXPECT_TRUE(verify_minisign_trusted_comment(key(trusted), signature));
    EXPECT_EQ(verify_minisign_trusted_comment(key(trusted), altered_comment).error(),
              "the signature's trusted comment does not match");
    // The key id is compared here too, so a foreign key is reported as such and not as a bad
    // comment.
    EXPECT_EQ(verify_minisign_trusted_comment(key(trusted), sign(other)).error(),
              "the package was signed with another key than the program trusts");

    // A prehashed signature presented as a legacy one, and the other way round.
    auto flipped = signature;
    // A legacy signature covers the package's bytes and a prehashed one their hash, so the flag
    // decides what is verified. Only the refusal is expected here, not a particular message.
    flipped.prehashed = false;
    EXPECT_FALSE(verify_minisign(key(trusted), flipped, package));
}

TEST_F(MinisignTest, ReadsOnlyWellFormedKeysAndSignatures) {
    const std::string key_file = penmar::testing::read_whole_file(trusted.public_file);
    // 152 characters are 38 groups of four, which encode 112 to 114 bytes: the whole two-line key
    // file, comment line included.
    EXPECT_EQ(base64(key_file).size(), 152u) << "the configured form of a key is 152 characters long";
    // Keeps the valid second line with its line end, so that the case with "comment: x" is wrong
    // in its first line alone.
    const std::string key_line = key_file.substr(key_file.find('\n') + 1);
    // A key line decodes to 42 bytes: 2 for the algorithm, 8 for the key id and 32 for the key.
    // "Xd" with 40 bytes has the right length but an unknown algorithm; "Ed" with 39 has the right
    // algorithm but is one byte short.
    for (const std::string& bad : {std::string("not base64!"), base64("just one line\n"),
                                   base64("untrusted comment: x\n" + base64("Xd" + std::string(40, 'k')) + "\n"),
                                   base64("untrusted comment: x\n" + base64("Ed" + std::string(39, 'k')) + "\n"),
                                   base64("comment: x\n" + key_line), std::string()})
        EXPECT_FALSE(parse_minisign_public_key(bad)) << bad;
    // Blanks and line ends around the configured text are tolerated, as they easily slip in when a
    // key is pasted.
    EXPECT_TRUE(parse_minisign_public_key(" " + base64(key_file) + "\n"));

    const std::string signature = penmar::testing::minisign_signature(trusted, *folder / "package", "c");
    EXPECT_TRUE(parse_minisign_signature_base64(base64(signature)));
    std::string crlf;
    for (const char c : signature) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_TRUE(parse_minisign_signature(crlf)) << "line ends of another system are read";

    // Splits the signature into lines without their line ends; text after the last line end would
    // be dropped. The lambda is called on the spot, so `lines` holds the finished vector.
    auto lines = [&] {
        std::vector<std::string> out;
        std::string rest = signature;
        for (auto at = rest.find('\n'); at != std::string::npos; at = rest.find('\n')) {
            out.push_back(rest.substr(0, at));
            rest.erase(0, at + 1);
        }
        return out;
    }();
    ASSERT_EQ(lines.size(), 4u);
    // Each case spoils one thing. "Xd" with 72 bytes has the full 74 bytes of a signature line but
    // an unknown algorithm. Cutting 4 base64 characters removes 3 bytes, leaving valid base64 of
    // 71 bytes. "short" gives a comment signature of 5 bytes where 64 are needed.
    const std::string malformed[] = {
        lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n",                      // no comment signature
        lines[1] + "\n" + lines[0] + "\n" + lines[2] + "\n" + lines[3] + "\n",    // lines out of order
        lines[0] + "\n" + base64("Xd" + std::string(72, 's')) + "\n" + lines[2] + "\n" + lines[3] + "\n",
        lines[0] + "\n" + lines[1].substr(4) + "\n" + lines[2] + "\n" + lines[3] + "\n",
        lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n" + base64("short") + "\n",
    };
    for (const auto& text : malformed) {
        const auto parsed = parse_minisign_signature(text);
        // Must stop the test on an unexpected success, because the next line reads an error that
        // would not exist.
        ASSERT_FALSE(parsed) << text;
        EXPECT_EQ(parsed.error(), "the package's signature is not a minisign signature");
    }
    // The plain signature text contains characters such as ':' that base64 does not have, so the
    // outer decoding refuses it with a message of its own.
    EXPECT_EQ(parse_minisign_signature_base64(signature).error(), "the package's signature is not base64 text");
}

}  // namespace
