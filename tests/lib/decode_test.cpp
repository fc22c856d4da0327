/*
 * Checks how JSON text decodes into scalars, lists and records, and pins the exact wording of the
 * refusals. Text goes through decode_text, which parses it and decodes the root node; refusal then
 * flattens the outcome to one string, so a table row can state acceptance and refusal in the same
 * way. Sample and its Decoder specialisation supply the record used by the object, array and
 * position tests. The tests share no state, because every call parses its own document.
 */
#include "lib/decode.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using namespace penmar;

// The members cover both kinds of field: name and count must be present, while note may be absent
// or null because it is a std::optional.
struct Sample {
    std::string name;
    std::uint32_t count = 0;
    std::optional<std::string> note;
};

}  // namespace

// The specialisation stands outside the unnamed namespace because it belongs to penmar, and it
// must come before the first use of decode<Sample>. The order of the Field entries matters twice:
// it is the element order when a record is given as an array, and it decides which missing field
// is reported first.
template <>
struct penmar::Decoder<Sample> {
    static std::expected<Sample, DecodeError> decode(const JsonNode& node) {
        return decode_record<Sample>(node, "Sample", Field{"name", &Sample::name}, Field{"count", &Sample::count},
                                     Field{"note", &Sample::note});
    }
};

namespace {

// Callers pass well-formed JSON, since the cases here are about decoding and not parsing. A
// non-fatal expectation is used because the fatal kind can't return from a function that has a
// result.
template <typename T>
std::expected<T, DecodeError> decode_text(const std::string& text) {
    // Positions are requested because the last test expects a line and column in the error text.
    const auto document = parse_json(text, {.track_positions = true});
    EXPECT_TRUE(document) << text;
    return decode<T>(JsonNode{document->value, *document});
}

// Compares by description, which holds the reason without a position, so the tables need no line
// and column. For example, refusal<bool>("12") gives "invalid type: integer `12`, expected a
// boolean".
template <typename T>
std::string refusal(const std::string& text) {
    const auto value = decode_text<T>(text);
    return value ? "accepted" : value.error().description;
}

// One input with four expected outcomes, one for each target type; an outcome is either "accepted"
// or the full description of the refusal.
struct ScalarCase {
    std::string input;
    std::string u32;
    std::string u64;
    std::string text;
    std::string boolean;
    // GoogleTest finds this by argument-dependent lookup and shows a failing case as its JSON text
    // instead of a dump of the object's bytes.
    friend void PrintTo(const ScalarCase& c, std::ostream* os) { *os << c.input; }
};

class ScalarDecoding : public ::testing::TestWithParam<ScalarCase> {};

TEST_P(ScalarDecoding, AcceptsOnlyItsOwnKind) {
    const auto& c = GetParam();
    EXPECT_EQ(refusal<std::uint32_t>(c.input), c.u32);
    EXPECT_EQ(refusal<std::uint64_t>(c.input), c.u64);
    EXPECT_EQ(refusal<std::string>(c.input), c.text);
    EXPECT_EQ(refusal<bool>(c.input), c.boolean);
}

// The rows separate a wrong kind from a wrong range. 4294967295 is the largest u32, so 4294967296
// is an invalid value there but fits u64, and -1 is an integer that fits neither. 12.0 stays a
// floating point number although it has no fraction. In "a\xC3(" the byte C3 opens a two-byte
// sequence that "(" can't continue; just the string target complains about the encoding, the
// others name the kind first.
INSTANTIATE_TEST_SUITE_P(
    Values, ScalarDecoding,
    ::testing::Values(
        ScalarCase{"12", "accepted", "accepted", "invalid type: integer `12`, expected a string",
                   "invalid type: integer `12`, expected a boolean"},
        ScalarCase{"4294967295", "accepted", "accepted", "invalid type: integer `4294967295`, expected a string",
                   "invalid type: integer `4294967295`, expected a boolean"},
        ScalarCase{"4294967296", "invalid value: integer `4294967296`, expected u32", "accepted",
                   "invalid type: integer `4294967296`, expected a string",
                   "invalid type: integer `4294967296`, expected a boolean"},
        ScalarCase{"-1", "invalid value: integer `-1`, expected u32", "invalid value: integer `-1`, expected u64",
                   "invalid type: integer `-1`, expected a string", "invalid type: integer `-1`, expected a boolean"},
        ScalarCase{"12.5", "invalid type: floating point `12.5`, expected u32",
                   "invalid type: floating point `12.5`, expected u64",
                   "invalid type: floating point `12.5`, expected a string",
                   "invalid type: floating point `12.5`, expected a boolean"},
        ScalarCase{"12.0", "invalid type: floating point `12.0`, expected u32",
                   "invalid type: floating point `12.0`, expected u64",
                   "invalid type: floating point `12.0`, expected a string",
                   "invalid type: floating point `12.0`, expected a boolean"},
        ScalarCase{"\"12\"", "invalid type: string \"12\", expected u32", "invalid type: string \"12\", expected u64",
                   "accepted", "invalid type: string \"12\", expected a boolean"},
        ScalarCase{"\"a\xC3(\"", "invalid type: string \"a\xC3(\", expected u32",
                   "invalid type: string \"a\xC3(\", expected u64",
                   "invalid value: text that is not UTF-8, expected a string",
                   "invalid type: string \"a\xC3(\", expected a boolean"},
        ScalarCase{"null", "invalid type: null, expected u32", "invalid type: null, expected u64",
                   "invalid type: null, expected a string", "invalid type: null, expected a boolean"},
        ScalarCase{"false", "invalid type: boolean `false`, expected u32",
                   "invalid type: boolean `false`, expected u64", "invalid type: boolean `false`, expected a string",
                   "accepted"},
        ScalarCase{"[]", "invalid type: sequence, expected u32", "invalid type: sequence, expected u64",
                   "invalid type: sequence, expected a string", "invalid type: sequence, expected a boolean"},
        ScalarCase{"{}", "invalid type: map, expected u32", "invalid type: map, expected u64",
                   "invalid type: map, expected a string", "invalid type: map, expected a boolean"}));

// An integer literal widens to double. Exact comparison works because 3 and 2.5 have exact binary
// forms.
TEST(Decoding, FloatsTakeAnyNumber) {
    EXPECT_EQ(*decode_text<double>("3"), 3.0);
    EXPECT_EQ(*decode_text<double>("-2.5"), -2.5);
    EXPECT_EQ(refusal<double>("\"1\""), "invalid type: string \"1\", expected f64");
}

// A bad element fails the whole list with the element's own message, without its index, and a lone
// string is not taken as a list of one.
TEST(Decoding, ListsDecodeEveryElement) {
    EXPECT_EQ(*decode_text<std::vector<std::string>>(R"(["a","b"])"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(refusal<std::vector<std::string>>(R"(["a",1])"), "invalid type: integer `1`, expected a string");
    EXPECT_EQ(refusal<std::vector<std::string>>(R"("a")"), "invalid type: string \"a\", expected a sequence");
}

// The parser turns the escapes into a real quote, backslash and newline; the message escapes them
// again, so it stays on one line.
TEST(Decoding, StringsAreShownEscaped) {
    EXPECT_EQ(refusal<bool>(R"("a\"b\\c\nd")"), R"(invalid type: string "a\"b\\c\nd", expected a boolean)");
}

struct RecordCase {
    std::string input;
    std::string outcome;
    friend void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.input; }
};

class RecordDecoding : public ::testing::TestWithParam<RecordCase> {};

TEST_P(RecordDecoding, FollowsTheRecordRules) { EXPECT_EQ(refusal<Sample>(GetParam().input), GetParam().outcome); }

// Objects match by key: order is free, unknown keys such as extra are skipped, and a repeated key
// is refused. Arrays match by position, and only the optional tail may be left out: ["a",1]
// passes, ["a"] lacks count and reports length 1, and a fourth element is too many.
INSTANTIATE_TEST_SUITE_P(
    Inputs, RecordDecoding,
    ::testing::Values(RecordCase{R"({"name":"a","count":1,"note":"n"})", "accepted"},
                      RecordCase{R"({"name":"a","count":1})", "accepted"},
                      RecordCase{R"({"name":"a","count":1,"note":null})", "accepted"},
                      RecordCase{R"({"count":1,"name":"a","extra":[1,2]})", "accepted"},
                      RecordCase{R"({"name":"a"})", "missing field `count`"},
                      RecordCase{R"({})", "missing field `name`"},
                      RecordCase{R"({"name":"a","count":1,"name":"b"})", "duplicate field `name`"},
                      RecordCase{R"({"name":"a","count":-4})", "invalid value: integer `-4`, expected u32"},
                      RecordCase{R"({"name":"a","count":1,"note":5})", "invalid type: integer `5`, expected a string"},
                      RecordCase{R"(["a",1,"n"])", "accepted"},
                      RecordCase{R"(["a",1])", "accepted"},
                      RecordCase{R"(["a"])", "invalid length 1, expected struct Sample with 3 elements"},
                      RecordCase{R"([])", "invalid length 0, expected struct Sample with 3 elements"},
                      RecordCase{R"(["a",1,"n",4])", "invalid length 4, expected fewer elements in array"},
                      RecordCase{R"("a")", "invalid type: string \"a\", expected struct Sample"},
                      RecordCase{R"(null)", "invalid type: null, expected struct Sample"}));

// The keys come in the reverse of the declared order, so values stored by position would land in
// the wrong fields.
TEST(Decoding, RecordsFillTheirFields) {
    const auto sample = decode_text<Sample>(R"({"note":"n","count":7,"name":"x"})");
    ASSERT_TRUE(sample);
    EXPECT_EQ(sample->name, "x");
    EXPECT_EQ(sample->count, 7u);
    EXPECT_EQ(sample->note, "n");
    EXPECT_FALSE(decode_text<Sample>(R"({"note":null,"count":7,"name":"x"})")->note);
}

TEST(Decoding, ErrorsCarryTheirPositionInTheText) {
    const auto missing = decode_text<Sample>("{\n  \"name\": \"a\"\n}");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "missing field `count` at line 3 column 1");
    const auto wrong = decode_text<Sample>("{\n  \"name\": \"a\",\n  \"count\": 12.5\n}");
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().text(), "invalid type: floating point `12.5`, expected u32 at line 3 column 15");
}

}  // namespace
