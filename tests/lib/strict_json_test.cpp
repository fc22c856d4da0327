#include "lib/strict_json.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using penmar::parse_json;

struct RefusedCase {
    std::string input;
    std::string error;
    friend void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.error; }
};

class RefusedJson : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedJson, AnswersTheReadersTextWithPosition) {
    const auto parsed = parse_json(GetParam().input);
    ASSERT_FALSE(parsed) << GetParam().input;
    EXPECT_EQ(parsed.error().text(), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, RefusedJson,
    ::testing::Values(RefusedCase{"", "EOF while parsing a value at line 1 column 0"},
                      RefusedCase{"   ", "EOF while parsing a value at line 1 column 3"},
                      RefusedCase{"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
                      RefusedCase{"{\"a\":1,}", "trailing comma at line 1 column 8"},
                      RefusedCase{"[1,]", "trailing comma at line 1 column 4"},
                      RefusedCase{"{\"a\" 1}", "expected `:` at line 1 column 6"},
                      RefusedCase{"{1:2}", "key must be a string at line 1 column 2"},
                      RefusedCase{"[1 2]", "expected `,` or `]` at line 1 column 4"},
                      RefusedCase{"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
                      RefusedCase{"{\"a\":", "EOF while parsing a value at line 1 column 5"},
                      RefusedCase{"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
                      RefusedCase{"[1", "EOF while parsing a list at line 1 column 2"},
                      RefusedCase{"\"abc", "EOF while parsing a string at line 1 column 4"},
                      RefusedCase{"tru", "EOF while parsing a value at line 1 column 3"},
                      RefusedCase{"trux", "expected ident at line 1 column 4"},
                      RefusedCase{"nul", "EOF while parsing a value at line 1 column 3"},
                      RefusedCase{"01", "invalid number at line 1 column 2"},
                      RefusedCase{"-x", "invalid number at line 1 column 2"},
                      RefusedCase{"1.x", "invalid number at line 1 column 3"},
                      RefusedCase{"1e400", "number out of range at line 1 column 5"},
                      RefusedCase{"1 2", "trailing characters at line 1 column 3"},
                      RefusedCase{"\"\\x\"", "invalid escape at line 1 column 3"},
                      RefusedCase{"\"\\u12G4\"", "invalid escape at line 1 column 6"},
                      RefusedCase{"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
                      RefusedCase{"\"\\uDC00\"", "lone leading surrogate in hex escape at line 1 column 7"},
                      RefusedCase{"\"\\uD800x\"", "unexpected end of hex escape at line 1 column 8"},
                      RefusedCase{"{\n  \"a\": 1,\n  \"b\": }", "expected value at line 3 column 8"},
                      RefusedCase{"@", "expected value at line 1 column 1"}));

TEST(StrictJson, RefusesNestingPastTheLimitAndAcceptsItAtTheLimit) {
    const int limit = penmar::max_json_depth;
    const std::string at_limit = std::string(limit, '[') + std::string(limit, ']');
    EXPECT_TRUE(parse_json(at_limit));
    const std::string too_deep = std::string(limit + 1, '[') + std::string(limit + 1, ']');
    const auto parsed = parse_json(too_deep);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().text(), "recursion limit exceeded at line 1 column " + std::to_string(limit + 1));
}


// Every value counts, containers and what they hold alike (keys are not values): {"a":[{},null]}
// holds four.
TEST(StrictJson, RefusesMoreValuesThanAskedAtTheFirstOneTooMany) {
    const std::string text = R"({"a":[{},null]})";
    EXPECT_TRUE(parse_json(text, {.max_values = 4}));
    EXPECT_TRUE(parse_json(text));
    const auto parsed = parse_json(text, {.max_values = 3});
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().text(), "too many values at line 1 column 10");
}
TEST(StrictJson, ReadsNumbersInTheirKinds) {
    const auto parsed = parse_json("[0, -1, 18446744073709551615, 18446744073709551616, 1.5, -0.0, 2e-400, -9223372036854775808]");
    ASSERT_TRUE(parsed);
    const auto& v = parsed->value;
    EXPECT_TRUE(v[0].is_number_unsigned());
    EXPECT_TRUE(v[1].is_number_integer() && !v[1].is_number_unsigned());
    EXPECT_EQ(v[2].get<std::uint64_t>(), 18446744073709551615ull);
    EXPECT_TRUE(v[3].is_number_float());  // past u64 becomes a float
    EXPECT_EQ(v[4].get<double>(), 1.5);
    EXPECT_TRUE(v[5].is_number_float());
    EXPECT_EQ(v[6].get<double>(), 0.0);  // underflow reads as zero
    EXPECT_EQ(v[7].get<std::int64_t>(), INT64_MIN);
}

TEST(StrictJson, DecodesEscapesAndKeepsUtf8) {
    const auto parsed = parse_json(R"(["\"\\\/\b\f\n\r\t", "\u00e9\ud83d\ude00", "é😀"])");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->value[0], "\"\\/\b\f\n\r\t");
    EXPECT_EQ(parsed->value[1], "\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ(parsed->value[2], "\xC3\xA9\xF0\x9F\x98\x80");
}

TEST(StrictJson, KeepsKeyOrderAndRemembersDuplicateKeys) {
    const auto parsed = parse_json(R"({"z":1,"a":{"k":1,"k":2},"m":3})");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->value.dump(), R"({"z":1,"a":{"k":2},"m":3})");
    ASSERT_EQ(parsed->duplicate_keys.size(), 1u);
    EXPECT_TRUE(parsed->duplicate_keys.contains("/a/k"));
}

TEST(StrictJson, TracksValueEndsWhenAsked) {
    const auto parsed = parse_json("{\n  \"a\": [1, \"x\"]\n}", {.track_positions = true});
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->value_ends.at("/a/1").line, 2u);
    EXPECT_EQ(parsed->value_ends.at("/a/1").column, 14u);
    EXPECT_EQ(parsed->value_ends.at("").line, 3u);
    EXPECT_TRUE(parse_json("{}")->value_ends.empty());
}

TEST(StrictJson, PointersEscapeTheirSeparators) {
    EXPECT_EQ(penmar::child_pointer("/a", "b/c~d"), "/a/b~1c~0d");
    EXPECT_EQ(penmar::child_pointer("", std::size_t{3}), "/3");
}

TEST(StrictJson, FormatsFloatsInShortestRoundTripForm) {
    EXPECT_EQ(penmar::format_float(12.0), "12.0");
    EXPECT_EQ(penmar::format_float(12.5), "12.5");
    EXPECT_EQ(penmar::format_float(0.1), "0.1");
    EXPECT_EQ(penmar::format_float(-3.0), "-3.0");
}

TEST(StrictJson, WritesFloatsPlainlyUntilFarFromOne) {
    struct Case {
        double value;
        const char* text;
    };
    // Board positions and similar values must never come out as "1e+06".
    for (const Case& c : {Case{1e6, "1000000.0"}, Case{260.5, "260.5"}, Case{0.0, "0.0"}, Case{-0.0, "-0.0"},
                          Case{1e15, "1000000000000000.0"}, Case{123456789012345.6, "123456789012345.6"},
                          Case{1e16, "1e16"}, Case{1.25e20, "1.25e20"}, Case{0.0001, "0.0001"}, Case{0.00001, "0.00001"},
                          Case{0.000001, "1e-6"}, Case{-1.5e-7, "-1.5e-7"}, Case{0.30000000000000004, "0.30000000000000004"},
                          Case{5e-324, "5e-324"}, Case{1.7976931348623157e308, "1.7976931348623157e308"}}) {
        EXPECT_EQ(penmar::format_float(c.value), c.text) << c.text;
        EXPECT_EQ(std::strtod(penmar::format_float(c.value).c_str(), nullptr), c.value) << c.text;
    }
}

TEST(StrictJson, WritesThirtyTwoBitFloatsByTheirOwnDigits) {
    EXPECT_EQ(penmar::format_float32(0.1f), "0.1");
    EXPECT_EQ(penmar::format_float32(0.0f), "0.0");
    EXPECT_EQ(penmar::format_float32(1.5f), "1.5");
    EXPECT_EQ(penmar::format_float32(1e13f), "1e13");
    EXPECT_EQ(penmar::format_float32(1e12f), "1000000000000.0");
    EXPECT_EQ(penmar::format_float32(0.00001f), "0.00001");
}

}  // namespace
