/*
 * Turns JSON values into text and compares it, nearly always character by character, with what
 * callers of the compact and pretty writers rely on. Numbers go through both writers, alone and as
 * an object's member, since a nested value must come out as it does at the top. The remaining
 * cases pin layout, the replacement of bytes that are not UTF-8, and the order of keys. The tests
 * share no state, so they can run in any order.
 */
#include "lib/json_text.hpp"
#include "lib/utf8.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace {

using penmar::compact_json_text;
using penmar::ordered_json;
using penmar::pretty_json_text;

// Results and files write a number the same way, whatever its size.
TEST(JsonText, NumbersAreWrittenTheSameInBothForms) {
    struct Case {
        ordered_json value;
        const char* text;
    };
    // The pairs sit on either side of the switch to exponents: 1e15 is still written out in full
    // with ".0", while 1e16 is not. The two integers are the kinds a double could not stand in
    // for: 18446744073709551615 needs all 64 bits, and -3 must not gain a ".0". NaN and infinity
    // have no JSON number, so both become null.
    const Case cases[] = {
        {1e15, "1000000000000000.0"}, {1e16, "1e16"},     {1e-7, "1e-7"},       {-1.5e-7, "-1.5e-7"},
        {80.0, "80.0"},               {260.5, "260.5"},   {0.0001, "0.0001"},   {-0.0, "-0.0"},
        {std::uint64_t{18446744073709551615u}, "18446744073709551615"},          {std::int64_t{-3}, "-3"},
        {std::numeric_limits<double>::quiet_NaN(), "null"}, {std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(compact_json_text(value), text);
        EXPECT_EQ(compact_json_text(ordered_json{{"x", value}}), std::string(R"({"x":)") + text + "}");
        EXPECT_EQ(pretty_json_text(ordered_json{{"x", value}}), std::string("{\n  \"x\": ") + text + "\n}");
    }
}

// A 32-bit value keeps its own shortest form where a 64-bit one would be written otherwise.
TEST(JsonText, ThirtyTwoBitValuesAreWrittenByTheirOwnDigits) {
    struct Case {
        float value;
        const char* text;
    };
    // The 32-bit form changes to exponents at other sizes than the 64-bit one: 1e12f is written in
    // full and 1e13f is not, though a double stays plain up to 1e15. One third shows the digits:
    // eight are enough to name the float, where its value widened to a double would need many
    // more.
    const Case cases[] = {
        {0.1f, "0.1"},           {0.0f, "0.0"},       {1.0f / 3.0f, "0.33333334"}, {1.5e14f, "1.5e14"},
        {1e13f, "1e13"},         {1e12f, "1000000000000.0"}, {1e-6f, "0.000001"}, {-1e-7f, "-1e-7"},
        {std::numeric_limits<float>::infinity(), "null"}, {std::numeric_limits<float>::quiet_NaN(), "null"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(compact_json_text(penmar::float32_json(value)), text);
        EXPECT_EQ(compact_json_text(ordered_json{{"x", ordered_json::array({penmar::float32_json(value)})}}),
                  std::string(R"({"x":[)") + text + "]}");
        EXPECT_EQ(pretty_json_text(ordered_json{{"x", penmar::float32_json(value)}}), std::string("{\n  \"x\": ") + text + "\n}");
    }
    // Other binary values have no JSON form of their own.
    EXPECT_EQ(compact_json_text(ordered_json::binary({1, 2, 3, 4})), "null");
    // The subtype does not make a value a 32-bit float by itself: two bytes are too few to hold
    // one, so this is null too.
    EXPECT_EQ(compact_json_text(ordered_json::binary({1, 2}, 32)), "null");
}

TEST(JsonText, PrettyFormIndentsByTwoAndKeepsEmptyContainersOnTheKeysLine) {
    const ordered_json value = {{"entities", ordered_json::array({{{"id", "e"}, {"tags", ordered_json::array({1, true})}}})},
                                {"relationships", ordered_json::array()},
                                {"extra", ordered_json::object()},
                                {"none", nullptr}};
    EXPECT_EQ(pretty_json_text(value),
              "{\n"
              "  \"entities\": [\n"
              "    {\n"
              "      \"id\": \"e\",\n"
              "      \"tags\": [\n"
              "        1,\n"
              "        true\n"
              "      ]\n"
              "    }\n"
              "  ],\n"
              "  \"relationships\": [],\n"
              "  \"extra\": {},\n"
              "  \"none\": null\n"
              "}");
    EXPECT_EQ(compact_json_text(value), R"({"entities":[{"id":"e","tags":[1,true]}],"relationships":[],"extra":{},"none":null})");
}

TEST(JsonText, BytesThatAreNotUtf8AreWrittenAsReplacementCharacters) {
    const std::string mark = "\xEF\xBF\xBD";
    // The literal "a\xFF" "b" is in two pieces because b is a hex digit and would otherwise be
    // read as part of the escape. A character cut short gives one mark for all its bytes, so
    // \xE2\x82 becomes a single mark and the x after it survives.
    const struct {
        std::string text;
        std::string written;
    } cases[] = {
        {"a\xFF" "b", "\"a" + mark + "b\""},
        {"\xC3", "\"" + mark + "\""},                                          // cut short at the end
        {"\xE2\x82" "x", "\"" + mark + "x\""},                                 // cut short by a letter
        {"\xE2\x82\xAC\xF0\x9F\x98\x80", "\"\xE2\x82\xAC\xF0\x9F\x98\x80\""},  // the euro sign and an emoji stay
    };
    for (const auto& [text, written] : cases) EXPECT_EQ(compact_json_text(ordered_json(text)), written);

    // Overlong forms and surrogates are not UTF-8 either; what follows them is written as usual.
    for (const std::string text : {"\xC0\xAF\"", "\xED\xA0\x80\""}) {
        // The quote after the bad bytes must still be escaped, or it would end the string early.
        // The number of marks is left open here: only the first is checked.
        const std::string written = compact_json_text(ordered_json(text));
        EXPECT_TRUE(penmar::is_valid_utf8(written)) << written;
        EXPECT_TRUE(written.starts_with("\"" + mark) && written.ends_with("\\\"\"")) << written;
    }
}

// nlohmann::json keeps its keys sorted, unlike ordered_json, so the input's type, text, format,
// detail comes out as detail, format, text, type.
TEST(JsonText, SortedDocumentsKeepTheirKeyOrder) {
    const auto document = nlohmann::json::parse(R"({"type":"text","text":"Mara","format":0,"detail":0.5})");
    EXPECT_EQ(penmar::compact_sorted_json_text(document), R"({"detail":0.5,"format":0,"text":"Mara","type":"text"})");
}

}  // namespace
