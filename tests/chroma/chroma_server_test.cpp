// The client against the real Chroma server that scripts/test starts for the run.
#include "chroma/chroma_client.hpp"
#include "support/chroma_server.hpp"
#include "support/run_to_end.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>

namespace {

using penmar::testing::run_to_end;
using namespace penmar;
using namespace penmar::chroma;
using penmar::testing::unique_name;

// Tests on this fixture need a running server. Without one they are skipped, not failed.
class ChromaServer : public ::testing::Test {
protected:
    // A skip in SetUp keeps the test body from running, so no body sees an empty base.
    void SetUp() override {
        const auto url = penmar::testing::chroma_server_url();
        if (!url) GTEST_SKIP() << "PENMAR_CHROMA_URL is not set, so no Chroma server was started for this run";
        base = *url + "/api/v2";
    }
    std::string base;
};

TEST_F(ChromaServer, GetOrCreateAnswersOneCollectionPerName) {
    Client client(base);
    const std::string name = unique_name("coll");
    const auto first = run_to_end(get_or_create_collection(client, name));
    ASSERT_TRUE(first) << first.error();
    // Checks only the shape of an id: 36 characters, each a lowercase hex digit or a dash.
    EXPECT_TRUE(std::regex_match(*first, std::regex("[0-9a-f-]{36}"))) << *first;
    // A second client has nothing remembered from the first, so an equal id must come from the
    // server. The comparison after it, with a fresh name, rules out one id being given for every
    // name.
    Client other(base);
    EXPECT_EQ(run_to_end(get_or_create_collection(other, name)), first);
    EXPECT_NE(run_to_end(get_or_create_collection(other, unique_name("coll"))), first);
}

TEST_F(ChromaServer, UpsertedRecordsComeBackFromGetAndQuery) {
    Client client(base);
    const std::string name = unique_name("coll");
    const std::vector<std::string> ids{"r1", "r2", "r3"};
    const std::vector<std::string> documents{"Mára walks.", "[lore] Ring: old", "漢字 and \"quotes\""};
    const std::vector<ordered_json> metadatas{ordered_json{{"chapter", 1}, {"name", "Mára"}}, ordered_json{{"n", 2.5}},
                                              ordered_json{{"flag", true}}};
    // The maker refers to the local lists and copies them into new records each time it is called.
    // They must therefore outlive the upsert, which they do because run_to_end waits for its
    // result.
    const RecordsMaker records = [&] { return UpsertRecords{ids, documents, std::vector<Embedding>(3, embed("")), metadatas}; };
    const auto stored = run_to_end(upsert(client, name, records));
    ASSERT_TRUE(stored) << stored.error();

    const auto got = run_to_end(get_records(client, name, 2000));
    ASSERT_TRUE(got) << got.error();
    ASSERT_EQ(got->ids.size(), 3u);
    for (std::size_t i = 0; i < got->ids.size(); ++i) {
        // Records are matched by id, so the test does not depend on the order the server returns
        // them in. An unknown id gives 3, the size of the list, and the assertion below stops
        // before that is used as an index.
        const auto at = static_cast<std::size_t>(std::find(ids.begin(), ids.end(), got->ids[i]) - ids.begin());
        ASSERT_LT(at, ids.size());
        EXPECT_EQ(got->documents[i], documents[at]);
        // The server keeps a metadata's keys in an order of its own.
        EXPECT_EQ(nlohmann::json::parse(got->metadatas[i].dump()), nlohmann::json::parse(metadatas[at].dump()));
    }
    // Three records are stored, so a limit of 2 must cut one off. Which two come back is left
    // open.
    const auto limited = run_to_end(get_records(client, name, 2));
    ASSERT_TRUE(limited) << limited.error();
    EXPECT_EQ(limited->ids.size(), 2u);

    const auto found = run_to_end(query_records(client, name, embed("x"), 2));
    ASSERT_TRUE(found) << found.error();
    // The outer list has one entry per query vector, here one, and the inner list has one per
    // match, here the 2 asked for. Each distance is exactly 0 because the stored vectors and the
    // query vector are all the same zeros.
    ASSERT_EQ(found->documents.size(), 1u);
    EXPECT_EQ(found->documents[0].size(), 2u);
    EXPECT_EQ(found->distances, (std::vector<std::vector<float>>{{0.0f, 0.0f}}));
}

// Both names are new, so the query and the upsert also show that a collection need not be created
// beforehand. A query without matches still gives one inner list for its one vector, and that list
// is empty. Storing no records counts as success.
TEST_F(ChromaServer, AnEmptyCollectionAnswersEmptyLists) {
    Client client(base);
    const auto found = run_to_end(query_records(client, unique_name("coll"), embed(""), 5));
    ASSERT_TRUE(found) << found.error();
    EXPECT_EQ(found->documents, (std::vector<std::vector<std::string>>{{}}));
    EXPECT_EQ(found->distances, (std::vector<std::vector<float>>{{}}));
    const RecordsMaker none = [] { return UpsertRecords{}; };
    const auto stored = run_to_end(upsert(client, unique_name("coll"), none));
    EXPECT_TRUE(stored) << stored.error();
}

TEST_F(ChromaServer, ARefusedRequestGivesTheStatusTextForItsAddress) {
    Client client(base);
    const std::string expected =
        "HTTP status client error (400 Bad Request) for url (" + collections_address(base) + ")";
    EXPECT_EQ(run_to_end(get_or_create_collection(client, "a b")), std::unexpected(expected));
    // The query fails with the same text as the direct request, naming the collections address: it
    // has to obtain the collection first, and its own request is not reached.
    EXPECT_EQ(run_to_end(query_records(client, "x", embed(""), 1)), std::unexpected(expected));
    // A vector of the wrong width is refused by the second request, which names the query address.
    const std::string name = unique_name("coll");
    const RecordsMaker one_record = [] { return UpsertRecords{{"a"}, {"d"}, {embed("")}, {ordered_json::object()}}; };
    // Stores a vector as wide as embed makes them, 384, so that the 3 wide vectors queried below
    // do not fit the collection.
    ASSERT_TRUE(run_to_end(upsert(client, name, one_record)));
    // Asking again for the same name gives the id of the collection just filled, which is needed
    // to spell out the query address.
    const auto id = run_to_end(get_or_create_collection(client, name));
    // Finding the text at position 0 means the error begins with it. The status itself is not
    // pinned down, only the kind of error and, in the next check, the address.
    EXPECT_EQ(run_to_end(query_records(client, name, Embedding(3, 0.0f), 1)).error().rfind("HTTP status ", 0), 0u);
    EXPECT_NE(run_to_end(query_records(client, name, Embedding(3, 0.0f), 1)).error().find(
                  "for url (" + collection_address(base, *id) + "/query)"),
              std::string::npos);
}

// An error status is a successful result holding false, unlike a server that cannot be reached,
// which gives an error text.
TEST_F(ChromaServer, HeartbeatIsTrueForTheServerAndFalseForAnErrorStatus) {
    EXPECT_EQ(run_to_end(heartbeat(base)), true);
    // The same server has no such path and answers 404.
    EXPECT_EQ(run_to_end(heartbeat(*penmar::testing::chroma_server_url() + "/api/v9")), false);
}

// Needs no server, so it stands outside the fixture and runs even when those tests are skipped.
TEST(ChromaUnreachable, EveryOperationNamesTheAddressItCouldNotReach) {
    const std::string base = penmar::testing::closed_port_url() + "/api/v2";
    // Shared by the four collection operations, since each of them asks for the collection first
    // and fails there. Only the heartbeat, which needs no collection, names an address of its own.
    const std::string expected = "error sending request for url (" + collections_address(base) + ")";
    Client client(base);
    EXPECT_EQ(run_to_end(get_or_create_collection(client, "story_bible")), std::unexpected(expected));
    const RecordsMaker none = [] { return UpsertRecords{}; };
    EXPECT_EQ(run_to_end(upsert(client, "story_bible", none)), std::unexpected(expected));
    EXPECT_EQ(run_to_end(query_records(client, "story_bible", embed(""), 5)), std::unexpected(expected));
    EXPECT_EQ(run_to_end(get_records(client, "story_bible", 2000)), std::unexpected(expected));
    EXPECT_EQ(run_to_end(heartbeat(base)), std::unexpected("error sending request for url (" + base + "/heartbeat)"));
}

}  // namespace
