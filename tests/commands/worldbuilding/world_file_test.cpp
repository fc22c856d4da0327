/*
 * Pins down the text form of a world: which JSON the reader accepts, the exact error text and
 * position when it refuses, and the bytes the writer produces. Reader cases run through a
 * parameterised test that looks at the outcome alone, and a separate test checks that the values
 * arrive unchanged. The writer is compared with literal text in its indented and compact forms,
 * and the indented text is read back and written again to show that the two sides agree.
 */
#include "commands/worldbuilding/world_file.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace penmar;

// One input and its outcome. Success and failure share a string field, so the test needs no
// branch.
struct ReaderCase {
    std::string text;
    std::string outcome;  // "accepted" or the reader's error text
    // GoogleTest finds this by argument-dependent lookup and prints the JSON text for a failing
    // case; without it the report would show the raw bytes of the struct.
    friend void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.text; }
};

class WorldReader : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(WorldReader, FollowsTheReadingRules) {
    const auto data = parse_worldbuilding(GetParam().text);
    // The error is read only when there is no data, and the whole message is compared, so the
    // position is part of what is tested.
    EXPECT_EQ(data ? std::string("accepted") : data.error(), GetParam().outcome);
}

// Here x is a whole number and y a fraction; both must be read as floating-point values.
const std::string entity = R"({"id":"e1","entity_type":"character","name":"Mara","description":"d","x":80,"y":2.5})";

INSTANTIATE_TEST_SUITE_P(
    Files, WorldReader,
    ::testing::Values(
        ReaderCase{R"({"entities":[],"relationships":[]})", "accepted"},
        // Keys the record does not name are ignored, at every level; key order does not matter.
        ReaderCase{R"({"relationships":[],"version":3,"entities":[{"y":1,"x":1,"note":null,"description":"","name":"",)"
                   R"("entity_type":"","id":""}]})",
                   "accepted"},
        // Every record may be given as an array of its values.
        ReaderCase{R"([[["e1","character","Mara","d",80,80.5]],[["r1","e1","e2","knows"]]])", "accepted"},
        ReaderCase{"", "EOF while parsing a value at line 1 column 0"},
        ReaderCase{"   \n", "EOF while parsing a value at line 2 column 0"},
        ReaderCase{R"({"entities":[],"relationships":[]} x)", "trailing characters at line 1 column 36"},
        ReaderCase{R"({"entities":[],"relationships":[],})", "trailing comma at line 1 column 35"},
        ReaderCase{"5", "invalid type: integer `5`, expected struct WorldbuildingData at line 1 column 1"},
        ReaderCase{R"({"entities":[]})", "missing field `relationships` at line 1 column 15"},
        ReaderCase{"{\n  \"entities\": [\n    {\"id\": \"e1\", \"entity_type\": \"character\", \"name\": \"Mara\", "
                   "\"x\": 1, \"y\": 2}\n  ],\n  \"relationships\": []\n}",
                   "missing field `description` at line 3 column 76"},
        ReaderCase{R"({"entities":[],"entities":[],"relationships":[]})", "duplicate field `entities` at line 1 column 25"},
        ReaderCase{R"({"entities":[{"id":"e1","id":"e2","entity_type":"c","name":"n","description":"d","x":1,"y":1}],)"
                   R"("relationships":[]})",
                   "duplicate field `id` at line 1 column 28"},
        ReaderCase{R"({"entities":[{"id":null,"entity_type":"c","name":"n","description":"d","x":1,"y":1}],)"
                   R"("relationships":[]})",
                   "invalid type: null, expected a string at line 1 column 23"},
        ReaderCase{R"({"entities":[{"id":"e","entity_type":"c","name":"n","description":"d","x":"80","y":1}],)"
                   R"("relationships":[]})",
                   "invalid type: string \"80\", expected f64 at line 1 column 78"},
        ReaderCase{R"({"entities":[],"relationships":[{"id":"r","source":"a","target":"b"}]})",
                   "missing field `label` at line 1 column 68"},
        ReaderCase{R"({"entities":{},"relationships":[]})", "invalid type: map, expected a sequence at line 1 column 14"},
        // Array forms: too few values name the record; one value too many stops the reader there.
        ReaderCase{R"({"entities":[["e1","character","Mara","d",80]],"relationships":[]})",
                   "invalid length 5, expected struct WbEntity with 6 elements at line 1 column 45"},
        ReaderCase{R"({"entities":[["e1","character","Mara","d",80,80, 7]],"relationships":[]})",
                   "trailing characters at line 1 column 50"},
        ReaderCase{R"({"entities":[],"relationships":[["r1","a","b"]]})",
                   "invalid length 3, expected struct WbRelationship with 4 elements at line 1 column 46"},
        ReaderCase{"[[],[],\n  []]", "trailing characters at line 2 column 3"},
        ReaderCase{"[]", "invalid length 0, expected struct WorldbuildingData with 2 elements at line 1 column 2"}));

// The reader checks shape, not meaning: two entities may share an id, and a relationship may name
// an end that no entity has. A plain TEST can reuse the fixture's name because the parameterised
// suite is registered under the prefix "Files/".
TEST(WorldReader, KeepsEverythingAsStored) {
    const auto data = parse_worldbuilding(R"({"entities":[)" + entity + "," + entity +
                                          R"(],"relationships":[{"id":"r1","source":"nobody","target":"e1","label":"Lives In"}]})");
    ASSERT_TRUE(data) << data.error();
    ASSERT_EQ(data->entities.size(), 2u);  // no de-duplication
    // Exact comparison is fine here, since 80 and 2.5 have exact binary forms.
    EXPECT_EQ(data->entities[0].x, 80.0);
    EXPECT_EQ(data->entities[0].y, 2.5);
    ASSERT_EQ(data->relationships.size(), 1u);
    EXPECT_EQ(data->relationships[0].source, "nobody");  // a missing end is kept
    EXPECT_EQ(data->relationships[0].label, "Lives In");
}

// The layout is two spaces per level, keys in a fixed order and no newline after the last brace.
TEST(WorldWriter, WritesTheStoredFormByteForByte) {
    WorldbuildingData data;
    data.entities.push_back({"e1", "character", "Mära \"the\" Fox", "Line\nbreak\ttab\\ \x01 \x7f é 漢", 80, 260.5});
    // Numbers keep a decimal point and avoid an exponent here, so 1e6 is written as 1000000.0. The
    // type "Creature" and the empty strings are written unchanged.
    data.entities.push_back({"e2", "Creature", "", "", -0.125, 1e6});
    data.relationships.push_back({"r1", "e1", "e2", "hunts"});
    const std::string expected =
        "{\n"
        "  \"entities\": [\n"
        "    {\n"
        "      \"id\": \"e1\",\n"
        "      \"entity_type\": \"character\",\n"
        "      \"name\": \"Mära \\\"the\\\" Fox\",\n"
        "      \"description\": \"Line\\nbreak\\ttab\\\\ \\u0001 \x7f é 漢\",\n"
        "      \"x\": 80.0,\n"
        "      \"y\": 260.5\n"
        "    },\n"
        "    {\n"
        "      \"id\": \"e2\",\n"
        "      \"entity_type\": \"Creature\",\n"
        "      \"name\": \"\",\n"
        "      \"description\": \"\",\n"
        "      \"x\": -0.125,\n"
        "      \"y\": 1000000.0\n"
        "    }\n"
        "  ],\n"
        "  \"relationships\": [\n"
        "    {\n"
        "      \"id\": \"r1\",\n"
        "      \"source\": \"e1\",\n"
        "      \"target\": \"e2\",\n"
        "      \"label\": \"hunts\"\n"
        "    }\n"
        "  ]\n"
        "}";
    EXPECT_EQ(pretty_worldbuilding_text(data), expected);
    // What is written reads back to the same data.
    const auto again = parse_worldbuilding(expected);
    ASSERT_TRUE(again) << again.error();
    // Comparing the rewritten text covers all fields at once, including the numbers, without a
    // comparison operator for the records.
    EXPECT_EQ(pretty_worldbuilding_text(*again), expected);
}

// Both keys are written even when their lists are empty, because the reader refuses a text that
// lacks either of them.
TEST(WorldWriter, WritesEmptyListsOnTheKeysLine) {
    EXPECT_EQ(pretty_worldbuilding_text({}), "{\n  \"entities\": [],\n  \"relationships\": []\n}");
}

TEST(WorldWriter, EscapesEveryControlCharacterAndNothingElse) {
    WorldbuildingData data;
    // The id holds control characters with and without a short escape; the source and the label
    // hold characters that some JSON writers escape although the format does not require it.
    data.relationships.push_back({"\b\f\r\x1f", "/", "\"", "\u2028"});
    const std::string text = pretty_worldbuilding_text(data);
    EXPECT_NE(text.find(R"("id": "\b\f\r\u001f")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("source": "/")"), std::string::npos) << text;
    EXPECT_NE(text.find("\"label\": \"\u2028\""), std::string::npos) << text;
}

TEST(WorldWriter, CompactFormHasTheSameKeysAndNumbers) {
    WorldbuildingData data;
    data.entities.push_back({"e1", "lore", "Ring", "Old \x02", 980, 80.25});
    data.relationships.push_back({"r1", "e1", "e1", "is"});
    // The whole number 980 is still written as 980.0, because coordinates are floating-point
    // values in this form too.
    EXPECT_EQ(worldbuilding_json(data).dump(),
              R"({"entities":[{"id":"e1","entity_type":"lore","name":"Ring","description":"Old \u0002","x":980.0,"y":80.25}],)"
              R"("relationships":[{"id":"r1","source":"e1","target":"e1","label":"is"}]})");
}

}  // namespace
