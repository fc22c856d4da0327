/*
 * Runs the commands that store and list a project's world entities, against a Chroma server or
 * against a port where nothing listens. An entity goes in as JSON arguments and becomes a record
 * in the collection "world_" plus the project id, with a text document and metadata; listing turns
 * such records back into name, type and description. Tests that use the server take a project name
 * of their own, so records left by one do not show up in another. Small helpers build the
 * arguments and turn either outcome of a command into one string to compare.
 */
#include "chroma/chroma_client.hpp"
#include "support/chroma_server.hpp"
#include "support/run_command.hpp"
#include "support/run_to_end.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using penmar::testing::run_to_end;
using namespace penmar;
using penmar::testing::run_command;
using penmar::testing::unique_name;

// Folds success and failure into one string, so a single EXPECT_EQ covers both and a failed
// command prints its error text instead of being dereferenced.
std::string shown(const CommandAnswer& answer) { return answer ? *answer : "error: " + answer.error(); }

std::string list_args(const std::string& project_id) { return ordered_json{{"projectId", project_id}}.dump(); }

// The store command takes its fields in snake case inside "payload", while the list command takes
// a bare "projectId". Chapter and packet ids are fixed, and they come back in the metadata check
// further down.
std::string store_args(const std::string& project_id, const ordered_json& entities) {
    return ordered_json{{"payload",
                         {{"project_id", project_id}, {"chapter_id", "ch-1"}, {"packet_id", "pk-1"}, {"entities", entities}}}}
        .dump();
}

// No field is checked or left out here, so a test can pass an empty type, name or description and
// see what the commands make of it.
ordered_json entity(const std::string& type, const std::string& name, const std::string& description) {
    return {{"entity_type", type}, {"name", name}, {"description", description}};
}

// Sends an upsert body as it is, for records the commands themselves never write.
void upsert_raw(const std::string& collection, const std::string& body) {
    // Uses the address the commands use, so the record lands where a later list_world_entities
    // will look for it.
    chroma::Client client(chroma::command_base_address());
    const auto id = run_to_end(chroma::get_or_create_collection(client, collection));
    // A failed ASSERT leaves just this helper, not the test that called it; the calling test goes
    // on and fails again at its own comparison.
    ASSERT_TRUE(id) << id.error();
    // The upsert address is built from the collection's id, not its name, which is why the
    // collection has to be fetched or created first. The body is captured by reference, which
    // holds because the request runs to its end within this statement.
    const auto response = run_to_end(chroma::send_request(
        {chroma::collection_address(client.base_address(), *id) + "/upsert", [&body] { return body; }, std::nullopt, true}));
    ASSERT_TRUE(response && response->status == 200) << (response ? response->body : response.error());
}

TEST(WorldEntities, AnEmptyProjectListsNothingAndStoringNothingStoresNothing) {
    PENMAR_REQUIRE_CHROMA();
    const std::string project = unique_name("p");
    EXPECT_EQ(shown(run_command("list_world_entities", list_args(project))), "[]");
    // An empty entity list is a success with a count of 0, not an error, and the listing after it
    // must still be empty.
    EXPECT_EQ(shown(run_command("store_world_entities", store_args(project, ordered_json::array()))), R"({"stored":0})");
    EXPECT_EQ(shown(run_command("list_world_entities", list_args(project))), "[]");
}

// Names are compared without regard to type: the location "Mara" is dropped because the character
// "Mara" came first, while "mara" stays as a name of its own.
TEST(WorldEntities, StoredEntitiesListBackOncePerName) {
    PENMAR_REQUIRE_CHROMA();
    const std::string project = unique_name("p");
    const ordered_json entities = ordered_json::array({entity("character", "Mara", "A smuggler."),
                                                       entity("location", "Mara", "A second Mara is dropped."),
                                                       entity("character", "mara", "Case counts."),
                                                       entity("character", "Dr: Vale", "A healer."),
                                                       entity("lore", "Ring", "Forged: in fire: twice."),
                                                       entity("", "Nameless type", ""),
                                                       entity("event", "", "No name, not listed.")});
    // The count is the number of entities sent, 7, although the listing below has 5: the second
    // "Mara" and the entity without a name are left out on reading.
    EXPECT_EQ(shown(run_command("store_world_entities", store_args(project, entities))), R"({"stored":7})");
    // The description is cut from the document after the first colon that follows the type.
    // "[character] Dr: Vale: A healer." therefore gives "Vale: A healer.", while the name, taken
    // from the metadata, stays whole. "Ring" has no colon in its name, so its description keeps
    // both of its own.
    EXPECT_EQ(shown(run_command("list_world_entities", list_args(project))),
              R"([{"name":"Mara","entity_type":"character","description":"A smuggler."},)"
              R"({"name":"mara","entity_type":"character","description":"Case counts."},)"
              R"({"name":"Dr: Vale","entity_type":"character","description":"Vale: A healer."},)"
              R"({"name":"Ring","entity_type":"lore","description":"Forged: in fire: twice."},)"
              R"({"name":"Nameless type","entity_type":"","description":""}])");
}

TEST(WorldEntities, RecordsAreStoredWithTheirDocumentAndMetadata) {
    PENMAR_REQUIRE_CHROMA();
    const std::string project = unique_name("p");
    ASSERT_EQ(shown(run_command("store_world_entities",
                                store_args(project, ordered_json::array({entity("character", "Mara", "A smuggler.")})))),
              R"({"stored":1})");
    chroma::Client client(chroma::command_base_address());
    const auto records = run_to_end(chroma::get_records(client, "world_" + project, 10));
    ASSERT_TRUE(records) << records.error();
    ASSERT_EQ(records->ids.size(), 1u);
    EXPECT_EQ(records->documents[0], "[character] Mara: A smuggler.");
    // Both sides are plain nlohmann::json, which sorts its keys, so the order in which the server
    // returns the metadata does not matter.
    EXPECT_EQ(nlohmann::json::parse(records->metadatas[0].dump()),
              (nlohmann::json{{"chapter_id", "ch-1"}, {"entity_type", "character"}, {"name", "Mara"},
                              {"packet_id", "pk-1"}, {"project_id", project}}));
}

// The lists in the body are parallel: the first document, vector and metadata belong to id "a",
// the second to "b", and so on.
TEST(WorldEntities, RecordsOfOtherShapesAreReadAsFarAsTheyGo) {
    PENMAR_REQUIRE_CHROMA();
    const std::string project = unique_name("p");
    std::string zeros;
    // Builds one vector of 384 zeros, with no comma before the first. The six records share it,
    // since a Chroma collection holds vectors of one length.
    for (int i = 0; i < 384; ++i) zeros += i ? ",0.0" : "0.0";
    const std::string vector = "[" + zeros + "]";
    upsert_raw("world_" + project,
               R"({"ids":["a","b","c","d","e","f"],"documents":["[x] A: no metadata",null,"no separator","[x] N: numeric",)"
               R"("[x] T: typed",null],"embeddings":[)" + vector + "," + vector + "," + vector + "," + vector + "," + vector +
                   "," + vector + R"(],"metadatas":[null,{"name":"Ghost"},{"name":"Plain","entity_type":"event"},)"
                   R"({"name":5},{"name":"Typed","entity_type":7},{"name":"Ghost","entity_type":"character"}]})");
    // Record "a" has no metadata and "d" has a number for a name, so neither is listed, and "f"
    // repeats the name of "b". A missing or non-string type becomes "lore", as for "b" and "e". A
    // null document gives an empty description, and one without a separator, as in "c", is used
    // whole.
    EXPECT_EQ(shown(run_command("list_world_entities", list_args(project))),
              R"([{"name":"Ghost","entity_type":"lore","description":""},)"
              R"({"name":"Plain","entity_type":"event","description":"no separator"},)"
              R"({"name":"Typed","entity_type":"lore","description":"typed"}])");
}

// The longest answer the commands ask for, at the size of a real story world: it stays well within
// what an answer may parse into.
TEST(WorldEntities, AListingOfTwoThousandEntitiesOfRealSizeListsWhole) {
    PENMAR_REQUIRE_CHROMA();
    const std::string project = unique_name("p");
    const std::string description =
        "A smuggler from the salt flats who runs contraband through the eastern passes, owes the harbour guild "
        "more than she will admit, and keeps a ledger of every favour in a cipher only her brother can read.";
    ordered_json entities = ordered_json::array();
    // The running number makes each name different; equal names would be merged in the listing and
    // the size check would fail.
    for (int i = 0; i < 2000; ++i)
        entities.push_back(entity(i % 2 ? "character" : "location", "Entity number " + std::to_string(i), description));
    ASSERT_EQ(shown(run_command("store_world_entities", store_args(project, entities))), R"({"stored":2000})");
    const auto listed = run_command("list_world_entities", list_args(project));
    ASSERT_TRUE(listed) << listed.error();
    const auto names = nlohmann::json::parse(*listed);
    ASSERT_EQ(names.size(), 2000u);
    // Index 1999 is the last entry, so its full description shows that the end of the answer
    // arrived too.
    EXPECT_EQ(names[1999]["description"], description);
}

// Even storing an empty list fails here, because the command turns to the collections address
// before it could answer with a count of 0.
TEST(WorldEntities, AnUnreachableServerGivesTheSendingError) {
    const std::string url = penmar::testing::closed_port_url();
    chroma::set_command_server_url(url);
    const std::string expected = "error: error sending request for url (" + url +
                                 "/api/v2/tenants/default_tenant/databases/default_database/collections)";
    EXPECT_EQ(shown(run_command("list_world_entities", list_args("p"))), expected);
    EXPECT_EQ(shown(run_command("store_world_entities", store_args("p", ordered_json::array()))), expected);
}

// With a closed port, a command that tried to send would report the sending error. Getting the
// argument error instead proves that the arguments are decoded first. A missing "entity_type" is
// refused, although an empty one is accepted above.
TEST(WorldEntities, PayloadsAreRefusedBeforeAnythingIsSent) {
    chroma::set_command_server_url(penmar::testing::closed_port_url());
    EXPECT_EQ(shown(run_command("store_world_entities",
                                R"({"payload":{"project_id":"p","chapter_id":"c","packet_id":"k","entities":[{"name":"n","description":""}]}})")),
              "error: invalid args `payload` for command `store_world_entities`: missing field `entity_type`");
    EXPECT_EQ(shown(run_command("list_world_entities", R"({"projectId":7})")),
              "error: invalid args `projectId` for command `list_world_entities`: invalid type: integer `7`, expected a string");
}

}  // namespace
