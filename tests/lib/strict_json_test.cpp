/*
 * Feeds short texts to the strict JSON reader and checks either the exact error with its line and
 * column, or the values, number kinds and positions it hands back. Refused inputs run through one
 * parameterized test, so a new error case is one more row in a table. The accepted ones look at
 * the document: first its values, then what it remembers about them, namely keys given twice and,
 * when asked, where each value stood. That memory must survive moving the document and must not
 * outlast a value that was replaced. The last tests cover the float formatters, whose output must
 * read back as the same number.
 */
#include "lib/strict_json.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using penmar::parse_json;

struct RefusedCase {
    std::string input;
    std::string error;
    // GoogleTest finds this through the argument's type and uses it to describe the parameter. It
    // prints the expected error, as the input may hold raw bytes or line breaks.
    friend void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.error; }
};

class RefusedJson : public ::testing::TestWithParam<RefusedCase> {};

// The input is printed if the reader accepts it. The ASSERT matters because error() may only be
// asked of a result that has failed.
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
                      RefusedCase{"{\n  \"a\": 1,\n  \"b\": }", "expected value at line 3 column 8"},
                      RefusedCase{"@", "expected value at line 1 column 1"}));

// A surrogate escape is read with its partner: a leading one (D800-DBFF) must be followed by a
// trailing one (DC00-DFFF), and a trailing one never stands first. Each error names the one alone.
INSTANTIATE_TEST_SUITE_P(
    Surrogates, RefusedJson,
    ::testing::Values(RefusedCase{R"("\uDC00")", "lone trailing surrogate in hex escape at line 1 column 7"},
                      RefusedCase{R"("\uDFFF")", "lone trailing surrogate in hex escape at line 1 column 7"},
                      RefusedCase{R"("\uDFFF\uDFFF")", "lone trailing surrogate in hex escape at line 1 column 7"},
                      RefusedCase{R"("a\uDE00\uD83D")", "lone trailing surrogate in hex escape at line 1 column 8"},
                      RefusedCase{R"("\uD800\u0041")", "lone leading surrogate in hex escape at line 1 column 13"},
                      RefusedCase{R"("\uDBFF\uDBFF")", "lone leading surrogate in hex escape at line 1 column 13"},
                      RefusedCase{R"("\uD800\uE000")", "lone leading surrogate in hex escape at line 1 column 13"},
                      RefusedCase{R"("\uD800x")", "unexpected end of hex escape at line 1 column 8"},
                      RefusedCase{R"("\uD800")", "unexpected end of hex escape at line 1 column 8"},
                      RefusedCase{R"("\uD800)", "EOF while parsing a string at line 1 column 7"}));

TEST(StrictJson, ReadsSurrogatePairsAsTheCharacterTheyMake) {
    // A pair adds ten bits from each half to 0x10000. For D83D DE00 that is 0x3D times 0x400, or
    // 0xF400, plus 0x200, which gives U+1F600. The first and third strings are the lowest and
    // highest characters a pair can make. D7FF and E000 lie just outside the surrogate range, so
    // neither may be taken for half of a pair.
    const auto parsed = parse_json(R"(["\uD800\uDC00", "\uD83D\uDE00", "\uDBFF\uDFFF", "\uD7FF\uE000"])");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->value[0], "\xF0\x90\x80\x80");  // U+10000
    EXPECT_EQ(parsed->value[1], "\xF0\x9F\x98\x80");  // U+1F600
    EXPECT_EQ(parsed->value[2], "\xF4\x8F\xBF\xBF");  // U+10FFFF
    EXPECT_EQ(parsed->value[3], "\xED\x9F\xBF\xEE\x80\x80");  // either side of the surrogates, alone
}

TEST(StrictJson, RefusesNestingPastTheLimitAndAcceptsItAtTheLimit) {
    const int limit = penmar::max_json_depth;
    const std::string at_limit = std::string(limit, '[') + std::string(limit, ']');
    EXPECT_TRUE(parse_json(at_limit));
    const std::string too_deep = std::string(limit + 1, '[') + std::string(limit + 1, ']');
    const auto parsed = parse_json(too_deep);
    ASSERT_FALSE(parsed);
    // Each bracket is one byte, so the column equals the depth: the error comes at the first
    // bracket past the limit, before any closing one is read.
    EXPECT_EQ(parsed.error().text(), "recursion limit exceeded at line 1 column " + std::to_string(limit + 1));
}


// Every value counts, containers and what they hold alike (keys are not values): {"a":[{},null]}
// holds four.
TEST(StrictJson, RefusesMoreValuesThanAskedAtTheFirstOneTooMany) {
    const std::string text = R"({"a":[{},null]})";
    // The object, the list, the empty object and null make four, so a limit of four is still
    // enough. With three allowed, the reader stops at the n of null, which is byte 10.
    EXPECT_TRUE(parse_json(text, {.max_values = 4}));
    EXPECT_TRUE(parse_json(text));
    const auto parsed = parse_json(text, {.max_values = 3});
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().text(), "too many values at line 1 column 10");
}
TEST(StrictJson, ReadsNumbersInTheirKinds) {
    // The third and fourth numbers are the largest unsigned 64-bit value and the one after it,
    // where the reader has to change kind. A number too small for a double reads as zero, although
    // one too large, such as 1e400, is refused.
    const auto parsed = parse_json("[0, -1, 18446744073709551615, 18446744073709551616, 1.5, -0.0, 2e-400, -9223372036854775808]");
    ASSERT_TRUE(parsed);
    const auto& v = parsed->value;
    EXPECT_TRUE(v[0].is_number_unsigned());
    // is_number_integer() is true of unsigned values as well, so the second check is what shows
    // that -1 is held as signed.
    EXPECT_TRUE(v[1].is_number_integer() && !v[1].is_number_unsigned());
    EXPECT_EQ(v[2].get<std::uint64_t>(), 18446744073709551615ull);
    EXPECT_TRUE(v[3].is_number_float());  // past u64 becomes a float
    EXPECT_EQ(v[4].get<double>(), 1.5);
    EXPECT_TRUE(v[5].is_number_float());
    EXPECT_EQ(v[6].get<double>(), 0.0);  // underflow reads as zero
    EXPECT_EQ(v[7].get<std::int64_t>(), INT64_MIN);
}

TEST(StrictJson, DecodesEscapesAndKeepsUtf8) {
    // The raw string passes the backslashes to the reader untouched. The last two strings are the
    // same text, once as escapes and once as plain UTF-8, and must give the same bytes.
    const auto parsed = parse_json(R"(["\"\\\/\b\f\n\r\t", "\u00e9\ud83d\ude00", "é😀"])");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->value[0], "\"\\/\b\f\n\r\t");
    EXPECT_EQ(parsed->value[1], "\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ(parsed->value[2], "\xC3\xA9\xF0\x9F\x98\x80");
}

// A key given again keeps its first place and takes the last value; where it came again is kept for
// the member, and only for it, however wide the object (the index by hash starts past a few keys).
TEST(StrictJson, KeepsKeyOrderAndRemembersDuplicateKeys) {
    for (const std::size_t width : {std::size_t{3}, std::size_t{40}}) {
        std::string others;
        for (std::size_t i = 0; i < width; ++i) others += ",\"o" + std::to_string(i) + "\":" + std::to_string(i);
        const std::string text = R"({"z":1,"a":{"k":1)" + others + R"(,"k":2,"k":3},"m":{"k":4}})";
        const auto parsed = parse_json(text);
        ASSERT_TRUE(parsed);
        const auto& a = parsed->value["a"];
        EXPECT_EQ(a.begin().key(), "k");
        EXPECT_EQ(a["k"], 3);
        EXPECT_EQ(a.size(), width + 1);
        const auto repeated = parsed->repeated_key(a["k"]);
        ASSERT_TRUE(repeated);
        // This is the closing quote of the second "k", not of the third: later repeats do not move
        // the place. With three other keys, that "k" opens at offset 39 counted from 0, so its
        // closing quote is at column 42 counted from 1.
        EXPECT_EQ(repeated->column, text.find(R"("k":2)") + 3);
        EXPECT_FALSE(parsed->repeated_key(a["o0"]));
        // The key "k" stands in "a" as well, but only a repeat within the same object counts.
        EXPECT_FALSE(parsed->repeated_key(parsed->value["m"]["k"]));
    }
}

// Every value under `node` whose key the document says was given twice, by path.
void collect_repeated(const penmar::JsonDocument& document, const penmar::ordered_json& node, const std::string& path,
                      std::vector<std::string>& found) {
    // The node is passed on by reference all the way down, because the question is about the
    // document's own values and not about copies equal to them. The root has the empty path, so a
    // member "a" of it is reported as ".a".
    if (document.repeated_key(node)) found.push_back(path);
    if (node.is_object())
        for (const auto& [key, value] : node.items()) collect_repeated(document, value, path + "." + key, found);
    if (node.is_array())
        for (std::size_t i = 0; i < node.size(); ++i) collect_repeated(document, node[i], path + "[" + std::to_string(i) + "]", found);
}

// A later value under a repeated key replaces the earlier one and whatever was remembered inside it:
// nothing of the earlier value's lists and objects is taken for the later values', which come to
// stand where the earlier ones stood (which of them does depends on the allocator, so several shapes
// follow the replaced value).
TEST(StrictJson, ForgetsWhatAReplacedValueHeld) {
    const auto parsed = parse_json(R"({"a":[{"k":1,"k":2}],"a":[{"k":3}],"b":[{"k":4}]})", {.track_positions = true});
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->value.dump(), R"({"a":[{"k":3}],"b":[{"k":4}]})");
    EXPECT_FALSE(parsed->repeated_key(parsed->value["a"][0]["k"]));
    EXPECT_FALSE(parsed->repeated_key(parsed->value["b"][0]["k"]));
    // Column 32 is the digit 3 in the second "a". The 1 and 2 of the replaced list stood at
    // columns 12 and 18, so a position left over from it would show.
    EXPECT_EQ(parsed->span(parsed->value["a"][0]["k"]).end.column, 32u);

    // Both shapes hold a repeated "k" at some depth and are then replaced by 0, so that everything
    // remembered inside them has to go. The second has such objects at two depths.
    for (const std::string replaced : {R"({"x":{"k":1,"k":2}})", R"([{"x":{"k":1,"k":2}},{"k":1,"k":2}])"}) {
        std::string text = R"({"a":)" + replaced + R"(,"a":0)";
        for (int i = 0; i < 4; ++i) {
            const std::string n = std::to_string(i);
            // Each "k" here is given once, at varying depths, so if one is reported the mark was
            // left behind by the replaced value.
            text += R"(,"b)" + n + R"(":{"x":{"k":3}},"c)" + n + R"(":{"k":3},"d)" + n + R"(":[[{"k":3}]])";
        }
        text += "}";
        // Repeated keys are remembered with or without positions, so forgetting them has to work
        // both ways.
        for (const bool positions : {false, true}) {
            SCOPED_TRACE(text + (positions ? " with positions" : ""));
            const auto document = parse_json(text, {.track_positions = positions});
            ASSERT_TRUE(document);
            std::vector<std::string> repeated;
            collect_repeated(*document, document->value, "", repeated);
            // "a" itself was given twice and stays marked, even though its value is now the plain
            // 0.
            EXPECT_EQ(repeated, std::vector<std::string>{".a"});
        }
    }
}

TEST(StrictJson, TracksValueSpansWhenAsked) {
    const auto parsed = parse_json("{\n  \"a\": [1, \"x\"]\n}", {.track_positions = true});
    ASSERT_TRUE(parsed);
    const auto x = parsed->span(parsed->value["a"][1]);
    EXPECT_EQ(x.start.line, 2u);
    EXPECT_EQ(x.start.column, 12u);
    EXPECT_EQ(x.end.line, 2u);
    EXPECT_EQ(x.end.column, 14u);
    EXPECT_EQ(parsed->span(parsed->value).end.line, 3u);
    // Moved, the document still finds its values.
    const auto moved = std::make_shared<penmar::JsonDocument>(std::move(*parse_json("[[1]]", {.track_positions = true})));
    EXPECT_EQ(moved->span(moved->value[0][0]).end.column, 3u);
    EXPECT_EQ(moved->span(moved->value).end.column, 5u);
    const auto untracked = parse_json("[1]");
    // A document read without positions can still be asked for a span. The end column is then 0,
    // which no value that was read can have, as columns of bytes start at 1.
    EXPECT_EQ(untracked->span(untracked->value[0]).end.column, 0u);
}

TEST(StrictJson, FormatsFloatsInShortestRoundTripForm) {
    // The ".0" keeps the number a float when the text is read again; a bare 12 would come back as
    // an integer.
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
        // The small end changes form between 0.00001, written plainly, and 0.000001, written as
        // 1e-6. The large end changes between 1e15 and 1e16.
        EXPECT_EQ(penmar::format_float(c.value), c.text) << c.text;
        // Reading the text back must give exactly the same double. This comparison takes -0.0 and
        // 0.0 as equal, so only the text check above guards the sign of zero.
        EXPECT_EQ(std::strtod(penmar::format_float(c.value).c_str(), nullptr), c.value) << c.text;
    }
}

TEST(StrictJson, WritesThirtyTwoBitFloatsByTheirOwnDigits) {
    // Widened to a double first, 0.1f would come out as 0.10000000149011612, so the shortest
    // digits must be found for the float itself.
    EXPECT_EQ(penmar::format_float32(0.1f), "0.1");
    EXPECT_EQ(penmar::format_float32(0.0f), "0.0");
    EXPECT_EQ(penmar::format_float32(1.5f), "1.5");
    // format_float writes even 1e15 in full, so 1e13f and 1e12f mark a switch to exponents that
    // belongs to the 32-bit form alone.
    EXPECT_EQ(penmar::format_float32(1e13f), "1e13");
    EXPECT_EQ(penmar::format_float32(1e12f), "1000000000000.0");
    EXPECT_EQ(penmar::format_float32(0.00001f), "0.00001");
}

}  // namespace
