// What the client sends: addresses and request bodies, byte for byte.
#include "chroma/chroma_client.hpp"
#include "embedder/embedder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using namespace penmar;
using namespace penmar::chroma;

// Builds the inside of a JSON array of zeros, with the comma put before every item but the first:
// 3 gives 0.0,0.0,0.0 and 0 gives an empty text.
std::string zeros(std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += i == 0 ? "0.0" : ",0.0";
    return out;
}

TEST(ChromaRequests, AddressesFollowTheBase) {
    const std::string base = "http://localhost:8000/api/v2";
    EXPECT_EQ(default_base_address, base);
    EXPECT_EQ(collections_address(base), base + "/tenants/default_tenant/databases/default_database/collections");
    EXPECT_EQ(collection_address(base, "c0ffee"), base + "/tenants/default_tenant/databases/default_database/collections/c0ffee");
    EXPECT_EQ(heartbeat_address(base), base + "/heartbeat");
}

// The address set here is seen by later calls of command_base_address, so the test ends on the
// default server. The first address ends in a slash and the second does not; both must give
// exactly one slash before api/v2.
TEST(ChromaRequests, TestsCanPointTheCommandsAtAServerOfTheirOwn) {
    set_command_server_url("http://127.0.0.1:43123/");
    EXPECT_EQ(command_base_address(), "http://127.0.0.1:43123/api/v2");
    set_command_server_url("http://localhost:8000");
    EXPECT_EQ(command_base_address(), default_base_address);
}

// The same vector for a text of no characters and one of 100000 shows that length has no effect on
// the width.
TEST(ChromaRequests, EmbeddingsAre384ZerosWhateverTheText) {
    EXPECT_EQ(embed(""), Embedding(384, 0.0f));
    EXPECT_EQ(embed(std::string(100000, 'w')), Embedding(384, 0.0f));
}

TEST(ChromaRequests, BodiesAreCompactJsonWithTheirKeysInOrder) {
    EXPECT_EQ(get_or_create_body("story_bible"), R"({"name":"story_bible","get_or_create":true})");
    EXPECT_EQ(get_body(2000), R"({"include":["documents","metadatas"],"limit":2000})");
    // One query vector still sits inside an outer list, hence the double brackets around the
    // zeros.
    EXPECT_EQ(query_body(embed("anything"), 5),
              R"({"query_embeddings":[[)" + zeros(384) + R"(]],"n_results":5,"include":["documents","distances"]})");
    // A count of 0 is written out like any other number, not left out of the body.
    EXPECT_EQ(query_body(embed(""), 0).find(R"("n_results":0,)") != std::string::npos, true);
}

// Entry i of each list belongs to the same record. The odd vector covers the number forms: 0.1f is
// written 0.1 and not with the digits of its double value, -2.0 keeps its fraction, 1.5e14 keeps
// its exponent while 1e-6 is spelled out, and infinity and NaN, which JSON cannot express, become
// null.
TEST(ChromaRequests, UpsertSendsFourParallelLists) {
    const ordered_json metadata{{"chapter", 3}, {"chunk_index", 0}, {"document_id", "p::c"}};
    // Vectors hold 32-bit values, written by their own shortest digits.
    const Embedding odd{0.1f, -2.0f, 1.0f / 3.0f, 1.5e14f, 1e-6f, std::numeric_limits<float>::infinity(), std::nanf("")};
    EXPECT_EQ(upsert_body({{"id-1", "id-2"}, {"Mára \"quoted\"\n", ""}, {embed(""), odd}, {metadata, ordered_json::object()}}),
              R"({"ids":["id-1","id-2"],"documents":["Mára \"quoted\"\n",""],"embeddings":[[)" + zeros(384) +
                  R"(],[0.1,-2.0,0.33333334,1.5e14,0.000001,null,null]],"metadatas":[{"chapter":3,"chunk_index":0,"document_id":"p::c"},{}]})");
    // With no records, all four keys remain, each with an empty list.
    EXPECT_EQ(upsert_body({}), R"({"ids":[],"documents":[],"embeddings":[],"metadatas":[]})");
}

}  // namespace
