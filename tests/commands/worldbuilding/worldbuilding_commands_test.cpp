/*
 * Runs the commands that load, save and merge a project's worldbuilding data, and checks both the
 * text they answer and what then lies on disk. A test prepares the project folder or a
 * worldbuilding.json through the fixture, sends a command its arguments as JSON text, and compares
 * the answer, or its error, with literal text. The file is the only state the commands pass on to
 * one another, so the order of calls within a test matters: what a save or merge wrote is what the
 * next load reads. Expected system errors carry Linux error numbers.
 */
#include "support/run_command.hpp"
#include "support/temp_home.hpp"

#include "lib/files.hpp"
#include "lib/strict_json.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

namespace {

using namespace penmar;
using penmar::testing::run_command;

// An answer as one text, so a mismatch prints readably: the JSON, or "error: " and the error text.
std::string shown(const CommandAnswer& answer) { return answer ? *answer : "error: " + answer.error(); }

// GoogleTest constructs the fixture anew for each test, so no test sees another's project files.
// The helpers take "p1" unless given another id, the same id the commands are sent.
class WorldbuildingCommands : public ::testing::Test {
protected:
    penmar::testing::TempHome home;

    std::filesystem::path project_folder(const std::string& id = "p1") const {
        return home.data_folder() / "penmar" / "projects" / id;
    }
    std::filesystem::path world_file(const std::string& id = "p1") const {
        return project_folder(id) / "worldbuilding.json";
    }
    // Creates missing parents too and accepts a folder that is already there, so a test may call
    // it again, as write_world does.
    void make_project(const std::string& id = "p1") const { std::filesystem::create_directories(project_folder(id)); }
    // A failed ASSERT in here returns from this helper only. The test body goes on, and its own
    // expectations then fail as well.
    void write_world(const std::string& text) const {
        make_project();
        ASSERT_TRUE(write_file_atomically(world_file(), text));
    }
    // A file that cannot be read gives the error text in angle brackets, so a comparison fails
    // with the reason in its message instead of dereferencing a missing value.
    std::string stored_text() const {
        const auto text = read_file(world_file());
        return text ? *text : "<" + text.error().text + ">";
    }
};

// The same empty world in its two forms: answers are compact, while the file is indented by two
// spaces and ends without a newline.
const std::string empty_world = R"({"entities":[],"relationships":[]})";
const std::string empty_stored = "{\n  \"entities\": [],\n  \"relationships\": []\n}";

TEST_F(WorldbuildingCommands, LoadWithoutAFileAnswersEmptyDataAndCreatesNothing) {
    EXPECT_EQ(shown(run_command("load_worldbuilding", R"({"projectId":"p1"})")), empty_world);
    EXPECT_FALSE(std::filesystem::exists(project_folder()));
    // The second load tells a missing file from a missing folder: both count as an empty world,
    // and neither is created by reading.
    make_project();
    EXPECT_EQ(shown(run_command("load_worldbuilding", R"({"projectId":"p1"})")), empty_world);
    EXPECT_FALSE(std::filesystem::exists(world_file()));
}

TEST_F(WorldbuildingCommands, LoadAnswersTheStoredDataUnchangedInCompactForm) {
    // The input differs from the answer in form only where the format allows it: relationships
    // come first, "w" and "extra" are unknown keys that get dropped, and the second entity is an
    // array whose elements are taken in field order. Numbers come back as floating point, so 80
    // becomes 80.0 and -1e2 becomes -100.0. The repeated id "e1" and the source "ghost", which
    // names no entity, are kept.
    write_world(R"({"relationships": [{"id": "r1", "source": "ghost", "target": "e1", "label": "haunts", "w": 1}],
      "extra": true,
      "entities": [{"id": "e1", "entity_type": "Character", "name": "Mara", "description": "é\n", "x": 80, "y": 260.5},
                   ["e1", "character", "Mara", "", -1e2, 0.5]]})");
    EXPECT_EQ(shown(run_command("load_worldbuilding", R"({"projectId":"p1"})")),
              R"({"entities":[{"id":"e1","entity_type":"Character","name":"Mara","description":"é\n","x":80.0,"y":260.5},)"
              R"({"id":"e1","entity_type":"character","name":"Mara","description":"","x":-100.0,"y":0.5}],)"
              R"("relationships":[{"id":"r1","source":"ghost","target":"e1","label":"haunts"}]})");
}

TEST_F(WorldbuildingCommands, LoadRefusesAFileItCannotRead) {
    struct Case {
        std::string bytes;
        std::string error;
    };
    for (const Case& c : {Case{"", "EOF while parsing a value at line 1 column 0"},
                          Case{"{\"entities\": [\n  {\"id\": \"e\", \"entity_type\": \"c\", \"name\": \"n\", \"x\": 1, \"y\": 1}\n], "
                               "\"relationships\": []}",
                               "missing field `description` at line 2 column 62"},
                          Case{"{\"entities\":[],\"relationships\":[]}\xff", "stream did not contain valid UTF-8"}}) {
        write_world(c.bytes);
        EXPECT_EQ(shown(run_command("load_worldbuilding", R"({"projectId":"p1"})")), "error: " + c.error);
        EXPECT_EQ(stored_text(), c.bytes);
    }
    // The file has to go first, since a directory cannot be created under a name that a regular
    // file holds.
    std::filesystem::remove(world_file());
    std::filesystem::create_directory(world_file());
    EXPECT_EQ(shown(run_command("load_worldbuilding", R"({"projectId":"p1"})")),
              "error: Is a directory (os error 21)");
}

TEST_F(WorldbuildingCommands, SaveWritesTheStoredFormAndDropsUnknownKeys) {
    make_project();
    write_world(R"({"entities":[{"id":"e1","entity_type":"lore","name":"Ring","description":"","x":80,"y":80,"z":9}],)"
                R"("relationships":[],"version":2})");
    const auto loaded = run_command("load_worldbuilding", R"({"projectId":"p1"})");
    ASSERT_TRUE(loaded) << loaded.error();
    // The load's answer is passed on unaltered as the data argument, so this is a full round trip:
    // neither "z" nor "version" reaches the file, and x goes from 80 to 80.0.
    EXPECT_EQ(shown(run_command("save_worldbuilding", R"({"projectId":"p1","data":)" + *loaded + "}")), "null");
    EXPECT_EQ(stored_text(),
              "{\n  \"entities\": [\n    {\n      \"id\": \"e1\",\n      \"entity_type\": \"lore\",\n      \"name\": \"Ring\",\n"
              "      \"description\": \"\",\n      \"x\": 80.0,\n      \"y\": 80.0\n    }\n  ],\n  \"relationships\": []\n}");
    // A save replaces the whole world: the entity stored just before is gone, and empty lists are
    // written as [] on one line.
    EXPECT_EQ(shown(run_command("save_worldbuilding", R"({"projectId":"p1","data":)" + empty_world + "}")), "null");
    EXPECT_EQ(stored_text(), empty_stored);
}

TEST_F(WorldbuildingCommands, SaveKeepsWhatThePageSentAsItIs) {
    make_project();
    // Nothing is sorted, merged or checked against the rest: "b" stays before "a", two entities
    // alike in all but their id both remain, and so does a relationship whose ends name no entity.
    // Only y changes its spelling, from 2 to 2.0.
    const std::string data =
        R"({"entities":[{"id":"b","entity_type":"x","name":"B","description":"","x":1.5,"y":2},)"
        R"({"id":"a","entity_type":"x","name":"B","description":"","x":1.5,"y":2}],)"
        R"("relationships":[{"id":"r","source":"nobody","target":"nothing","label":"?"}]})";
    ASSERT_EQ(run_command("save_worldbuilding", R"({"projectId":"p1","data":)" + data + "}"), "null");
    EXPECT_EQ(shown(run_command("load_worldbuilding", R"({"projectId":"p1"})")),
              R"({"entities":[{"id":"b","entity_type":"x","name":"B","description":"","x":1.5,"y":2.0},)"
              R"({"id":"a","entity_type":"x","name":"B","description":"","x":1.5,"y":2.0}],)"
              R"("relationships":[{"id":"r","source":"nobody","target":"nothing","label":"?"}]})");
}

// The answers of load and merge write each board position exactly as worldbuilding.json holds it,
// also far from 1 where a general-purpose writer would switch to "1e+15".
TEST_F(WorldbuildingCommands, AnswersWriteNumbersAsTheFileDoes) {
    make_project();
    // Each text is already spelled as the file writes it, so it serves as input and as expected
    // output. 1000000000000000.0 stays written out while 1e16 has an exponent; likewise 0.0001
    // stays plain and 1e-7 does not.
    const std::string positions[] = {"1000000000000000.0", "1e16", "1e-7", "-1.5e-7", "0.0001", "80.0"};
    std::string entities;
    for (const auto& x : positions)
        entities += std::string(entities.empty() ? "" : ",") + R"({"id":"e","entity_type":"lore","name":")" + x +
                    R"(","description":"","x":)" + x + R"(,"y":)" + x + "}";
    ASSERT_EQ(shown(run_command("save_worldbuilding",
                                R"({"projectId":"p1","data":{"entities":[)" + entities + R"(],"relationships":[]}})")),
              "null");
    // Taken before the merge, which writes the file again, so this is the text the save produced.
    const std::string stored = stored_text();
    const std::string loaded = shown(run_command("load_worldbuilding", R"({"projectId":"p1"})"));
    const std::string merged = shown(run_command(
        "merge_worldbuilding", R"({"projectId":"p1","newEntities":[],"newRelationships":[]})"));
    for (const auto& x : positions) {
        // The character after the number is part of the search, so a longer number that merely
        // starts the same does not match. A comma follows x, and in the compact answers a brace
        // follows y, the last field; the stored form also has a space after the colon.
        EXPECT_NE(stored.find("\"x\": " + x + ","), std::string::npos) << x << " in\n" << stored;
        EXPECT_NE(loaded.find("\"x\":" + x + ","), std::string::npos) << x << " in " << loaded;
        EXPECT_NE(merged.find("\"y\":" + x + "}"), std::string::npos) << x << " in " << merged;
    }
}

TEST_F(WorldbuildingCommands, SaveAndMergeNeverCreateTheProjectFolder) {
    EXPECT_EQ(shown(run_command("save_worldbuilding", R"({"projectId":"p1","data":)" + empty_world + "}")),
              "error: No such file or directory (os error 2)");
    EXPECT_EQ(shown(run_command("merge_worldbuilding", R"({"projectId":"p1","newEntities":[],"newRelationships":[]})")),
              "error: No such file or directory (os error 2)");
    EXPECT_FALSE(std::filesystem::exists(project_folder()));
}

TEST_F(WorldbuildingCommands, RefusedIdsBuildNoPath) {
    for (const std::string id : {"..", "a/b", "", "a\\u0000b", "c:d"}) {
        const std::string refused = "Invalid id: not a plain file name";
        EXPECT_EQ(shown(run_command("load_worldbuilding", R"({"projectId":")" + id + "\"}")), "error: " + refused) << id;
        EXPECT_EQ(shown(run_command("save_worldbuilding", R"({"projectId":")" + id + R"(","data":)" + empty_world + "}")),
                  "error: " + refused);
        EXPECT_EQ(shown(run_command("merge_worldbuilding",
                              R"({"projectId":")" + id + R"(","newEntities":[],"newRelationships":[]})")),
                  "error: " + refused);
    }
    // Stricter than looking for the project folder: not even the data folder above it may have
    // come into being.
    EXPECT_FALSE(std::filesystem::exists(home.data_folder()));
}

TEST_F(WorldbuildingCommands, ArgumentsAreDecodedInOrderByTheRecordRules) {
    struct Case {
        std::string command;
        std::string args;
        std::string error;
    };
    for (const Case& c : {
             // The data here is incomplete too, yet the error names projectId, which shows that it
             // is decoded first. Errors in arguments name the argument and give no line and
             // column, unlike those for the stored file.
             Case{"save_worldbuilding", R"({"data":{}})",
                  "invalid args `projectId` for command `save_worldbuilding`: command save_worldbuilding missing "
                  "required key projectId"},
             Case{"save_worldbuilding",
                  R"({"projectId":"p1","data":{"entities":[{"id":"e","entity_type":"c","name":"n","x":1,"y":1}],"relationships":[]}})",
                  "invalid args `data` for command `save_worldbuilding`: missing field `description`"},
             Case{"save_worldbuilding", R"({"projectId":"p1","data":{"entities":[["e","c","n","d",1,1,1]],"relationships":[]}})",
                  "invalid args `data` for command `save_worldbuilding`: invalid length 7, expected fewer elements in array"},
             Case{"merge_worldbuilding", R"({"projectId":"p1","newEntities":[{"entity_type":"c","name":"n"}],"newRelationships":[]})",
                  "invalid args `newEntities` for command `merge_worldbuilding`: missing field `description`"},
             Case{"merge_worldbuilding", R"({"projectId":"p1","newEntities":[["c","n"]],"newRelationships":[]})",
                  "invalid args `newEntities` for command `merge_worldbuilding`: invalid length 2, expected struct "
                  "IncomingEntity with 3 elements"},
             Case{"merge_worldbuilding", R"({"projectId":"p1","newEntities":[],"newRelationships":[{"source":"a","target":null,"label":"l"}]})",
                  "invalid args `newRelationships` for command `merge_worldbuilding`: invalid type: null, expected a string"},
         }) {
        // With the folder in place, a missing folder cannot be what stops the write; the refused
        // arguments alone must keep the file from appearing.
        make_project();
        EXPECT_EQ(shown(run_command(c.command, c.args)), "error: " + c.error) << c.args;
        EXPECT_FALSE(std::filesystem::exists(world_file()));
    }
}

TEST_F(WorldbuildingCommands, MergeWritesAndAnswersTheMergedWorld) {
    make_project();
    // A missing file counts as an empty world here as well, but unlike a load, a merge writes the
    // file even when nothing new came.
    EXPECT_EQ(shown(run_command("merge_worldbuilding", R"({"projectId":"p1","newEntities":[],"newRelationships":[]})")),
              empty_world);
    EXPECT_EQ(stored_text(), empty_stored);

    // Incoming entities have no id or position; the merge supplies them. The relationship names
    // its ends in lower case, and they are still found as "Mara" and "Port Vey" and replaced by
    // those entities' ids.
    const auto merged = run_command(
        "merge_worldbuilding",
        R"({"projectId":"p1","newEntities":[{"entity_type":"character","name":"Mara","description":"A smuggler."},)"
        R"(["location","Port Vey",""]],"newRelationships":[{"source":"mara","target":"port vey","label":"lives in"}]})");
    ASSERT_TRUE(merged) << merged.error();
    const auto answer = parse_json(*merged)->value;
    ASSERT_EQ(answer["entities"].size(), 2u);
    // The form of a version 4 UUID: the third group starts with 4 and the fourth with 8, 9, a or
    // b. regex_match needs the whole id to fit, not a part of it.
    const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    for (const auto& entity : answer["entities"]) EXPECT_TRUE(std::regex_match(entity["id"].get<std::string>(), uuid));
    EXPECT_EQ(answer["entities"][1]["x"], 380.0);
    const auto& relationship = answer["relationships"][0];
    EXPECT_TRUE(std::regex_match(relationship["id"].get<std::string>(), uuid));
    EXPECT_EQ(relationship["source"], answer["entities"][0]["id"]);
    EXPECT_EQ(relationship["target"], answer["entities"][1]["id"]);

    // The answer is what was written, and what the next load reads.
    EXPECT_EQ(shown(run_command("load_worldbuilding", R"({"projectId":"p1"})")), *merged);
    // "MARA VENN" is taken for the stored "Mara": the id stays, while name and description take
    // the new values, even though "Captain." is shorter than "A smuggler.". The relationship joins
    // the same two in the other direction with a label that differs only in case, and adds no
    // second one.
    const auto again = run_command(
        "merge_worldbuilding",
        R"({"projectId":"p1","newEntities":[{"entity_type":"character","name":"MARA VENN","description":"Captain."}],)"
        R"("newRelationships":[{"source":"Port Vey","target":"Mara Venn","label":"Lives In"}]})");
    ASSERT_TRUE(again) << again.error();
    const auto second = parse_json(*again)->value;
    EXPECT_EQ(second["entities"].size(), 2u);
    EXPECT_EQ(second["entities"][0]["id"], answer["entities"][0]["id"]);
    EXPECT_EQ(second["entities"][0]["name"], "MARA VENN");
    EXPECT_EQ(second["entities"][0]["description"], "Captain.");
    EXPECT_EQ(second["relationships"].size(), 1u);
}

TEST_F(WorldbuildingCommands, AWorldFileThatCannotBeLookedUpIsNotTakenForAMissingOne) {
    make_project();
    // The relative target is resolved in the link's own folder, so following it never ends and the
    // lookup fails with an error other than "not found". Taking that for a missing file would make
    // the load answer an empty world and let the merge go on to write one.
    std::filesystem::create_symlink("worldbuilding.json", world_file());  // a link to itself
    const std::string error = "error: Too many levels of symbolic links (os error 40)";
    EXPECT_EQ(shown(run_command("load_worldbuilding", R"({"projectId":"p1"})")), error);
    EXPECT_EQ(shown(run_command("merge_worldbuilding",
                                R"({"projectId":"p1","newEntities":[{"entity_type":"c","name":"n","description":""}],"newRelationships":[]})")),
              error);
    // is_symlink looks at the link itself without following it, so it works on this loop and shows
    // that the merge did not put a file in its place.
    EXPECT_TRUE(std::filesystem::is_symlink(world_file()));
}

TEST_F(WorldbuildingCommands, MergeLeavesAFileItCannotReadUntouched) {
    const std::string broken = "{\"entities\": [\n";
    write_world(broken);
    EXPECT_EQ(shown(run_command("merge_worldbuilding",
                          R"({"projectId":"p1","newEntities":[{"entity_type":"c","name":"n","description":""}],"newRelationships":[]})")),
              "error: EOF while parsing a list at line 2 column 0");
    EXPECT_EQ(stored_text(), broken);
}

}  // namespace
