/*
 * Checks how newly found entities and relationships are folded into a stored world. merge_world
 * first matches an incoming entity by type and name, updating the stored one or adding a card in
 * the column of its type, and then links relationships by the names in the resulting world. Each
 * case supplies a stored world, the incoming facts and the expected world, and the two worlds are
 * compared as text. Ids come from a counter passed in by the test, so the expected ids also show
 * the order in which records are made.
 */
#include "commands/worldbuilding/world_merge.hpp"

#include "commands/worldbuilding/world_file.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace penmar;

// One merge from start to end. The expected world is given in full, so a case also fails when
// something is changed that should have stayed.
struct MergeCase {
    // Becomes part of the test's name through the lambda at the end of the list, so it must be
    // unique and made of letters, digits or underscores, as GoogleTest demands.
    std::string name;
    WorldbuildingData stored;
    std::vector<IncomingEntity> entities;
    std::vector<IncomingRelationship> relationships;
    WorldbuildingData expected;  // added records get the ids "n1", "n2", ... in the order they are made
    // Prints the case name instead of the raw bytes of the struct when a case fails.
    friend void PrintTo(const MergeCase& c, std::ostream* os) { *os << c.name; }
};

class WorldMerge : public ::testing::TestWithParam<MergeCase> {};

TEST_P(WorldMerge, FoldsIncomingFactsIntoTheStoredWorld) {
    // merge_world changes the world in place and the parameter is const, so the test works on a
    // copy.
    WorldbuildingData world = GetParam().stored;
    int made = 0;
    // The counter moves on when an id is asked for. Expected ids without gaps therefore show that
    // matched entities and dropped relationships take none: in "RelationshipEndsNeedTheWholeName"
    // the first relationship is dropped and the second still gets "n1".
    merge_world(world, GetParam().entities, GetParam().relationships, [&] { return "n" + std::to_string(++made); });
    // The stored text shows every field, so a mismatch reads plainly.
    EXPECT_EQ(pretty_worldbuilding_text(world), pretty_worldbuilding_text(GetParam().expected));
}

// The defaults put the card at x 80, the character column, and y 80, the first row. The second row
// is 180 lower, hence the 260 in many cases.
WbEntity character(std::string id, std::string name, std::string description, double y = 80) {
    return {std::move(id), "character", std::move(name), std::move(description), 80, y};
}

// Leaving out the second argument gives a world without relationships, and world({}) is an empty
// one.
WorldbuildingData world(std::vector<WbEntity> entities, std::vector<WbRelationship> relationships = {}) {
    return {std::move(entities), std::move(relationships)};
}

// Entities match when their types are equal and one lower-cased name contains the other. "Tomas"
// is added as n1, "Tomas Reyl" contains it and is longer, so it renames the card, and "tomas" then
// just replaces the description. A new card goes 180 below the lowest of its own type but not
// above 80: 440 gives 620, while -500 gives 80. Relationships need the whole name, ignoring case,
// and are dropped when an end is unknown, both ends are the same entity, or the pair already has
// that label in either direction.
INSTANTIATE_TEST_SUITE_P(
    Cases, WorldMerge,
    ::testing::Values(
        MergeCase{"ShorterIncomingNameKeepsTheStoredName",
                  world({character("a", "Mara Venn", "old")}),
                  {{"character", "mara", "new"}}, {},
                  world({character("a", "Mara Venn", "new")})},
        MergeCase{"LongerIncomingNameRenames",
                  world({character("a", "Mara", "old")}),
                  {{"character", "Mara Venn", "new"}}, {},
                  world({character("a", "Mara Venn", "new")})},
        MergeCase{"EqualLengthKeepsTheStoredSpelling",
                  world({character("a", "MARA", "old")}),
                  {{"character", "mara", "new"}}, {},
                  world({character("a", "MARA", "new")})},
        MergeCase{"LengthIsCountedInBytes",  // "Zoë" is 4 bytes, "ZOË!" 5: contains, longer, renamed
                  world({character("a", "Zoë", "")}),
                  {{"character", "ZOË!", "x"}}, {},
                  world({character("a", "ZOË!", "x")})},
        MergeCase{"ContainmentIsByRunOfCharacters",  // "Inn" is in "Winnipeg"
                  world({{"a", "location", "Winnipeg", "city", 380, 80}}),
                  {{"location", "Inn", "a tavern"}}, {},
                  world({{"a", "location", "Winnipeg", "a tavern", 380, 80}})},
        MergeCase{"FirstMatchWinsOverABetterOne",
                  world({character("a", "Ann", "1"), character("b", "Anna", "2", 260)}),
                  {{"character", "Anna", "3"}}, {},
                  world({character("a", "Anna", "3"), character("b", "Anna", "2", 260)})},
        MergeCase{"FullUnicodeLowerCase",  // final sigma, and no folding of ß into ss
                  world({character("a", "ΟΔΥΣΣΕΥΣ", ""), {"b", "location", "STRASSE", "", 380, 80}}),
                  {{"character", "οδυσσευς", "hero"}, {"location", "straße", "road"}}, {},
                  world({character("a", "ΟΔΥΣΣΕΥΣ", "hero"), {"b", "location", "STRASSE", "", 380, 80},
                         {"n1", "location", "straße", "road", 380, 260}})},
        MergeCase{"TypesCompareExactly",
                  world({{"a", "location", "Harbor Guild", "", 380, 80}}),
                  {{"organization", "Harbor Guild", "o"}, {"Character", "Mara", "m"}, {"character", "Mara", "c"}}, {},
                  world({{"a", "location", "Harbor Guild", "", 380, 80},
                         {"n1", "organization", "Harbor Guild", "o", 680, 80},
                         {"n2", "Character", "Mara", "m", 1580, 80},
                         {"n3", "character", "Mara", "c", 80, 80}})},
        MergeCase{"EachTypeHasItsOwnRowsAndOtherTypesShareAColumn",
                  world({}),
                  {{"lore", "Ring", ""}, {"event", "Flood", ""}, {"object", "Key", ""}, {"creature", "Wyrm", ""},
                   {"", "Nameless", ""}, {"lore", "Crown", ""}},
                  {},
                  world({{"n1", "lore", "Ring", "", 980, 80}, {"n2", "event", "Flood", "", 1280, 80},
                         {"n3", "object", "Key", "", 1580, 80}, {"n4", "creature", "Wyrm", "", 1580, 80},
                         {"n5", "", "Nameless", "", 1580, 80}, {"n6", "lore", "Crown", "", 980, 260}})},
        MergeCase{"NewCardsGoBelowTheLowestStoredCard",
                  world({character("a", "Ada", "", 80), character("b", "Bo", "", 440),
                         {"c", "lore", "Map", "", 12, -500}}),
                  {{"character", "Cy", ""}, {"lore", "Key", ""}}, {},
                  world({character("a", "Ada", "", 80), character("b", "Bo", "", 440),
                         {"c", "lore", "Map", "", 12, -500}, character("n1", "Cy", "", 620),
                         {"n2", "lore", "Key", "", 980, 80}})},
        MergeCase{"AMatchLeavesThePlaceAlone",
                  world({{"a", "character", "Ada", "", 5, 7}}),
                  {{"character", "ADA", "seen"}, {"character", "Bo", ""}}, {},
                  world({{"a", "character", "Ada", "seen", 5, 7}, character("n1", "Bo", "", 187)})},
        MergeCase{"AnEmptyNameMatchesTheFirstOfItsType",
                  world({character("a", "Ada", "kept?")}),
                  {{"character", "", "replaced"}, {"event", "", "new"}}, {},
                  world({character("a", "Ada", "replaced"), {"n1", "event", "", "new", 1280, 80}})},
        MergeCase{"AnEmptyDescriptionErases",
                  world({character("a", "Ada", "a pilot")}),
                  {{"character", "Ada", ""}}, {},
                  world({character("a", "Ada", "")})},
        MergeCase{"EntitiesAddedInTheCallAreMatchedToo",
                  world({}),
                  {{"character", "Tomas", "1"}, {"character", "Tomas Reyl", "2"}, {"character", "tomas", "3"}}, {},
                  world({character("n1", "Tomas Reyl", "3")})},
        MergeCase{"RelationshipEndsNeedTheWholeName",
                  world({character("a", "Mara Venn", ""), {"b", "location", "Port", "", 380, 80}}),
                  {},
                  {{"Mara", "Port", "lives in"}, {"MARA VENN", "port", "Lives In"}, {"Mara Venn", "Nowhere", "x"},
                   {"Nobody", "Port", "x"}},
                  world({character("a", "Mara Venn", ""), {"b", "location", "Port", "", 380, 80}},
                        {{"n1", "a", "b", "Lives In"}})},
        MergeCase{"RelationshipEndsMayBeAnyTypeAndTheFirstNameWins",
                  world({character("a", "Rook", ""), {"b", "location", "Rook", "", 380, 80},
                         {"c", "lore", "Tower", "", 980, 80}}),
                  {}, {{"rook", "tower", "guards"}, {"Tower", "Tower", "is"}},
                  world({character("a", "Rook", ""), {"b", "location", "Rook", "", 380, 80},
                         {"c", "lore", "Tower", "", 980, 80}},
                        {{"n1", "a", "c", "guards"}})},
        MergeCase{"RelationshipsLinkEntitiesAddedInTheSameCall",
                  world({}),
                  {{"character", "Ada", ""}, {"location", "Port", ""}}, {{"ada", "PORT", "sails from"}},
                  world({character("n1", "Ada", ""), {"n2", "location", "Port", "", 380, 80}},
                        {{"n3", "n1", "n2", "sails from"}})},
        MergeCase{"RepeatsAreDroppedInEitherDirectionAndCase",
                  world({character("a", "A", ""), character("b", "B", "", 260)}, {{"r", "b", "a", "friend of"}}),
                  {},
                  {{"A", "B", "Friend of"}, {"A", "B", "enemy of"}, {"B", "A", "ENEMY OF"}, {"A", "B", "enemy of"}},
                  world({character("a", "A", ""), character("b", "B", "", 260)},
                        {{"r", "b", "a", "friend of"}, {"n1", "a", "b", "enemy of"}})},
        MergeCase{"StoredRelationshipsWithMissingEndsStay",
                  world({character("a", "A", "")}, {{"r", "ghost", "a", "haunts"}}),
                  {}, {{"A", "A", "haunts"}},
                  world({character("a", "A", "")}, {{"r", "ghost", "a", "haunts"}})},
        MergeCase{"NothingIncomingChangesNothing",
                  world({character("a", "A", "")}, {{"r", "a", "x", "l"}}),
                  {}, {},
                  world({character("a", "A", "")}, {{"r", "a", "x", "l"}})}),
    [](const ::testing::TestParamInfo<MergeCase>& param_info) { return param_info.param.name; });

// The type decides the column alone, and the columns lie 300 apart. A plain TEST can share the
// fixture's name because the parameterised suite is registered under the prefix "Cases/".
TEST(WorldMerge, CardColumnsFollowTheTypeExactly) {
    EXPECT_EQ(card_column("character"), 80);
    EXPECT_EQ(card_column("location"), 380);
    EXPECT_EQ(card_column("organization"), 680);
    EXPECT_EQ(card_column("lore"), 980);
    EXPECT_EQ(card_column("event"), 1280);
    // Neither case nor blanks are evened out: "Event", " lore" and the empty type all fall into
    // the last column, 1580. Cards of different unlisted types can therefore overlap there, since
    // rows are counted per type: "creature" and the empty type both start at y 80 in the case
    // above.
    EXPECT_EQ(card_column("Event"), 1580);
    EXPECT_EQ(card_column(" lore"), 1580);
    EXPECT_EQ(card_column(""), 1580);
}

}  // namespace
