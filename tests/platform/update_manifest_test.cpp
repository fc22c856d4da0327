/*
 * Tests the pure parts of an update check, with no server: reading and ordering versions, reading
 * the manifest, and filling in the endpoint address. The parsers return either a value or an
 * error, and the manifest cases compare the error's exact text, so rewording a message means
 * changing it here too.
 */
#include "platform/semantic_version.hpp"
#include "platform/update_manifest.hpp"

#include <gtest/gtest.h>

namespace {

using namespace penmar::platform;

TEST(SemanticVersion, ReadsStrictlyAndOrdersByPrecedence) {
    // Strict means three numbers without leading zeros and no blanks or prefix. The rule on zeros
    // also covers numeric prerelease parts, as in "1.2.3-01". The last entry is about 10^20, more
    // than 64 bits can hold, and has to be refused rather than wrapped.
    for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "v1.2.3", "1.2.3-", "1.2.3-01",
                            "1.2.3+", "1.2.3-a..b", "1.2.3-é", " 1.2.3", "1.2.x", "99999999999999999999.0.0"})
        EXPECT_FALSE(parse_version(bad)) << bad;

    // Each version is lower than the next.
    const char* ascending[] = {"0.0.9",        "0.1.0-alpha", "0.1.0-alpha.1", "0.1.0-alpha.beta", "0.1.0-beta.2",
                               "0.1.0-beta.11", "0.1.0-rc.1", "0.1.0",         "0.1.1",            "0.2.0",
                               "0.10.0",       "1.0.0"};
    // Comparing neighbours covers the rules in turn: a longer prerelease is higher (alpha <
    // alpha.1), numbers rank below words (alpha.1 < alpha.beta), numbers compare as numbers
    // (beta.2 < beta.11, 0.2.0 < 0.10.0), and a release is above its prereleases (rc.1 < 0.1.0).
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i)
        EXPECT_LT(parse_version(ascending[i]).value(), parse_version(ascending[i + 1]).value())
            << ascending[i] << " < " << ascending[i + 1];
    // Build metadata takes no part in comparison, though the parsed version keeps it.
    EXPECT_EQ(parse_version("1.2.3+build.5").value(), parse_version("1.2.3").value());
    EXPECT_EQ(parse_version("1.2.3-rc.1+x").value().build, "x");
}

TEST(UpdateManifest, ReadsTheOfferedUpdate) {
    const auto manifest = parse_update_manifest(
        R"({"version":"0.2.0","notes":"Faster saving","pub_date":"2026-05-01T12:00:00Z",)"
        R"("url":"https://updates.example/penmar-studio-0.2.0","signature":"c2lnbmF0dXJl","extra":[1]})");
    ASSERT_TRUE(manifest) << manifest.error();
    EXPECT_EQ(manifest->version, "0.2.0");
    EXPECT_EQ(manifest->notes, "Faster saving");
    EXPECT_EQ(manifest->pub_date, "2026-05-01T12:00:00Z");
    EXPECT_EQ(manifest->url, "https://updates.example/penmar-studio-0.2.0");
    EXPECT_EQ(manifest->signature, "c2lnbmF0dXJl");
    // Unknown keys do not fail the parse; they stay readable in the raw object.
    EXPECT_EQ(manifest->raw.at("extra"), penmar::ordered_json::array({1}));

    // An explicit null counts as absent: `notes` is null here and `pub_date` is missing, and both
    // end up empty.
    const auto minimal = parse_update_manifest(R"({"version":"1.0.0","url":"https://u","signature":"s","notes":null})");
    ASSERT_TRUE(minimal);
    EXPECT_FALSE(minimal->notes);
    EXPECT_FALSE(minimal->pub_date);
}

// The required fields are `version`, `url` and `signature`. An empty signature is refused with the
// same words as one of the wrong type, and text after a complete object makes the whole answer
// invalid JSON.
TEST(UpdateManifest, RefusesWhatItCannotUse) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "the update service answered with something that is not JSON"},
        {"<html>", "the update service answered with something that is not JSON"},
        {R"({"version":"0.2.0","url":"https://u","signature":"s"} trailing)",
         "the update service answered with something that is not JSON"},
        {R"(["0.2.0"])", "the update manifest is not a JSON object"},
        {R"({"url":"https://u","signature":"s"})", "the update manifest has no `version`"},
        {R"({"version":"next","url":"https://u","signature":"s"})",
         "the update manifest's version is not a semantic version"},
        {R"({"version":"0.2.0","signature":"s"})", "the update manifest has no `url`"},
        {R"({"version":"0.2.0","url":"https://u"})", "the update manifest has no `signature`"},
        {R"({"version":"0.2.0","url":"https://u","signature":""})", "the update manifest's `signature` is not a text"},
        {R"({"version":"0.2.0","url":7,"signature":"s"})", "the update manifest's `url` is not a text"},
        {R"({"version":"0.2.0","url":"https://u","signature":"s","notes":3})",
         "the update manifest's `notes` is not a text"},
    };
    for (const auto& [body, error] : cases) EXPECT_EQ(parse_update_manifest(body).error(), error) << body;
}

TEST(UpdateEndpoint, NamesTheTargetAndTheRunningVersion) {
    EXPECT_EQ(update_endpoint_url("https://u.example/update/{{target}}/{{current_version}}", "linux", "0.1.0"),
              "https://u.example/update/linux/0.1.0");
    // %7B and %7D are the percent-encoded braces. An address that was encoded on its way here
    // still has its placeholders filled in.
    EXPECT_EQ(update_endpoint_url("https://u.example/update/%7B%7Btarget%7D%7D/%7B%7Bcurrent_version%7D%7D", "linux",
                                  "0.1.0"),
              "https://u.example/update/linux/0.1.0");
}

}  // namespace
