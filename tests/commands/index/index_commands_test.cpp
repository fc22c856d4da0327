/*
 * Drives the index_document, query_bible and check_chroma_health commands and checks both their
 * answers and what reaches the Chroma server. Tests that store something use a fresh document id
 * and read the records back with a direct request, so the commands are not checked against
 * themselves. Tests of refusals and sending errors point the commands at a closed port, where a
 * request that was sent would show up as an error.
 */
#include "chroma/chroma_client.hpp"
#include "support/chroma_server.hpp"
#include "support/run_command.hpp"
#include "support/run_to_end.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <regex>
#include <set>
#include <string>

namespace {

using penmar::testing::run_to_end;
using namespace penmar;
using penmar::testing::run_command;
using penmar::testing::unique_name;

// Folds success and failure into one string, so a single comparison covers both and a failing test
// prints the error text.
std::string shown(const CommandAnswer& answer) { return answer ? *answer : "error: " + answer.error(); }

// Words are parted by a line break and a space, not one blank: words(3) is "w1\n w2\n w3". A
// stored "w1 w2 w3" therefore shows that the white space was normalized.
std::string words(std::size_t count) {
    std::string out;
    for (std::size_t i = 1; i <= count; ++i) out += (i == 1 ? "w" : "\n w") + std::to_string(i);
    return out;
}

std::string index_args(const std::string& document_id, const std::string& content, std::uint64_t chapter) {
    return ordered_json{{"payload", {{"document_id", document_id}, {"content", content}, {"chapter", chapter}}}}.dump();
}

struct StoredRecord {
    std::string id;
    std::string document;
    nlohmann::json metadata;
};

// The Story Bible records of one document, read straight from the server, in chunk order.
std::vector<StoredRecord> stored_records(const std::string& document_id) {
    // Uses the same base address as the commands, so the records are looked for on the server they
    // were sent to.
    chroma::Client client(chroma::command_base_address());
    const auto collection = run_to_end(chroma::get_or_create_collection(client, "story_bible"));
    EXPECT_TRUE(collection) << collection.error();
    const std::string url = chroma::collection_address(client.base_address(), *collection) + "/get";
    // The collection is shared by all documents, so the filter on document_id is what keeps
    // records of other tests out of the result.
    const ordered_json filter{{"where", {{"document_id", document_id}}},
                              {"include", ordered_json::array({"documents", "metadatas"})}};
    const std::string sent = filter.dump();
    // The callback holds `sent` by reference, so that string has to stay alive until the request
    // has finished.
    const auto response = run_to_end(chroma::send_request({url, [&sent] { return sent; }, std::nullopt, true}));
    EXPECT_TRUE(response && response->status == 200);
    const auto body = nlohmann::json::parse(response->body);
    std::vector<StoredRecord> records;
    for (std::size_t i = 0; i < body["ids"].size(); ++i)
        records.push_back({body["ids"][i], body["documents"][i], body["metadatas"][i]});
    // The records are sorted here so the tests do not depend on the order of the server's answer.
    // The id breaks ties, which occur when one document was indexed twice and two records share a
    // chunk_index.
    std::sort(records.begin(), records.end(), [](const auto& a, const auto& b) {
        return std::make_pair(a.metadata["chunk_index"].template get<int>(), a.id) <
               std::make_pair(b.metadata["chunk_index"].template get<int>(), b.id);
    });
    return records;
}

TEST(IndexDocument, AddsEveryWindowWithItsMetadata) {
    PENMAR_REQUIRE_CHROMA();
    const std::string document_id = unique_name("project") + "::chapter";
    // With windows of 150 words that overlap by 20, 281 words give 1-150, 131-280 and 261-281,
    // hence three chunks. The chapter is the largest u32, to show that it is stored without loss.
    EXPECT_EQ(shown(run_command("index_document", index_args(document_id, words(281), 4294967295u))),
              R"({"chunks_indexed":3})");
    const auto records = stored_records(document_id);
    ASSERT_EQ(records.size(), 3u);
    // The pattern of a random UUID: the third group starts with version 4 and the fourth with a
    // variant digit from 8 to b.
    const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_TRUE(std::regex_match(records[i].id, uuid)) << records[i].id;
        // The whole metadata object is compared, so an extra key fails the test as well as a wrong
        // value.
        EXPECT_EQ(records[i].metadata,
                  (nlohmann::json{{"chapter", 4294967295u}, {"chunk_index", i}, {"document_id", document_id}}));
    }
    EXPECT_EQ(records[0].document.substr(0, 9), "w1 w2 w3 ");
    // The third window starts at word 261, twenty words before the second one ends.
    EXPECT_EQ(records[2].document.substr(0, 10), "w261 w262 ");
    EXPECT_EQ(records[2].document.substr(records[2].document.size() - 9), "w280 w281");
}

// Indexing does not replace earlier records of the document. Both calls store the same text under
// chunk_index 0, and only the ids tell the two records apart.
TEST(IndexDocument, IndexingAgainAddsAnotherSetOfRecords) {
    PENMAR_REQUIRE_CHROMA();
    const std::string document_id = unique_name("project") + "::chapter";
    ASSERT_EQ(shown(run_command("index_document", index_args(document_id, "One  passage\tonly.", 2))),
              R"({"chunks_indexed":1})");
    ASSERT_EQ(shown(run_command("index_document", index_args(document_id, "One  passage\tonly.", 2))),
              R"({"chunks_indexed":1})");
    const auto records = stored_records(document_id);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_NE(records[0].id, records[1].id);
    for (const auto& record : records) {
        EXPECT_EQ(record.document, "One passage only.");
        EXPECT_EQ(record.metadata, (nlohmann::json{{"chapter", 2}, {"chunk_index", 0}, {"document_id", document_id}}));
    }
}

// Four typing pauses a second in several chapters, and the related-passages query of each: the
// calls go out together and every one is answered and stored.
TEST(IndexDocument, ManyConcurrentCallsAreAllAnsweredAndStored) {
    PENMAR_REQUIRE_CHROMA();
    const std::string document_id = unique_name("project") + "::chapter";
    constexpr std::size_t calls = 48;
    std::vector<std::future<CommandAnswer>> indexed;
    std::vector<std::future<CommandAnswer>> queried;
    for (std::size_t i = 0; i < calls; ++i) {
        // The async policy starts a thread at once; with the default policy a call could wait
        // until get() and nothing would overlap. The index is captured by value because the loop
        // goes on changing it while the threads run.
        indexed.push_back(std::async(std::launch::async, [&, i] {
            return run_command("index_document", index_args(document_id, "Pause " + std::to_string(i), 3));
        }));
        queried.push_back(std::async(std::launch::async, [] {
            return run_command("query_bible", R"({"payload":{"cursor_context":"Pause","n_results":5}})");
        }));
    }
    // Each call indexes a single short passage, so every one must report exactly one chunk,
    // whatever order they finish in.
    for (auto& answer : indexed) EXPECT_EQ(shown(answer.get()), R"({"chunks_indexed":1})");
    // Under a full test run's load the real server has, rarely, answered one of these queries with
    // its own 500; that is the server's answer passed on, not a call lost or garbled on the way.
    for (auto& answer : queried) {
        const auto result = answer.get();
        if (result) {
            // rfind from position 0 is a prefix test. The passages themselves are left open,
            // because the query is not limited to this document.
            EXPECT_EQ(result->rfind(R"({"passages":[)", 0), 0u) << *result;
        } else {
            EXPECT_EQ(result.error().rfind("HTTP status server error (500 Internal Server Error)", 0), 0u)
                << result.error();
        }
    }
    // Each call stored its own text, "Pause 0" to "Pause 47", so 48 distinct documents mean that
    // none was lost or overwritten.
    std::set<std::string> documents;
    for (const auto& record : stored_records(document_id)) documents.insert(record.document);
    EXPECT_EQ(documents.size(), calls);
}

TEST(IndexDocument, TextWithoutWordsSendsNothing) {
    // Nothing listens at this address, so an answer of 0 chunks, not a sending error, shows that
    // the command returned before making a request.
    chroma::set_command_server_url(penmar::testing::closed_port_url());
    EXPECT_EQ(shown(run_command("index_document", index_args("p::c", "", 0))), R"({"chunks_indexed":0})");
    EXPECT_EQ(shown(run_command("index_document", index_args("p::c", " \n\t ", 0))), R"({"chunks_indexed":0})");
}

TEST(IndexDocument, AnUnreachableServerGivesTheSendingError) {
    const std::string url = penmar::testing::closed_port_url();
    chroma::set_command_server_url(url);
    // The address in the message is that of the collections, so the command fails on looking up
    // the collection, before it gets to sending records.
    EXPECT_EQ(shown(run_command("index_document", index_args("p::c", "words", 0))),
              "error: error sending request for url (" + url +
                  "/api/v2/tenants/default_tenant/databases/default_database/collections)");
}

TEST(IndexDocument, PayloadsAreRefusedBeforeAnythingIsSent) {
    chroma::set_command_server_url(penmar::testing::closed_port_url());
    struct Case {
        std::string args;
        std::string error;
    };
    const std::string prefix = "invalid args `payload` for command `index_document`: ";
    // The chapter has to fit a u32: 4294967296 is one past the largest value, and negative or
    // fractional numbers are refused too. With the port closed, a payload that slipped through
    // would give a sending error in place of these messages.
    for (const Case& c : {Case{R"({"payload":{"document_id":"d","content":"c","chapter":4294967296}})",
                               prefix + "invalid value: integer `4294967296`, expected u32"},
                          Case{R"({"payload":{"document_id":"d","content":"c","chapter":-1}})",
                               prefix + "invalid value: integer `-1`, expected u32"},
                          Case{R"({"payload":{"document_id":"d","content":"c","chapter":1.5}})",
                               prefix + "invalid type: floating point `1.5`, expected u32"},
                          Case{R"({"payload":{"document_id":"d","chapter":1}})", prefix + "missing field `content`"},
                          Case{R"({"payload":{"document_id":null,"content":"","chapter":1}})",
                               prefix + "invalid type: null, expected a string"},
                          Case{R"({})", prefix + "command index_document missing required key payload"}}) {
        EXPECT_EQ(shown(run_command("index_document", c.args)), "error: " + c.error) << c.args;
    }
}

// There are three outcomes: a server that cannot be reached is an error, a good heartbeat is true,
// and a server that answers with a failure status is false.
TEST(CheckChromaHealth, AnswersTrueFalseOrTheSendingError) {
    const std::string closed = penmar::testing::closed_port_url();
    chroma::set_command_server_url(closed);
    EXPECT_EQ(shown(run_command("check_chroma_health")),
              "error: error sending request for url (" + closed + "/api/v2/heartbeat)");
    // The part above needs no server, so the requirement comes only after it.
    PENMAR_REQUIRE_CHROMA();
    EXPECT_EQ(shown(run_command("check_chroma_health")), "true");
    // The real server answers 404 under a path it does not serve.
    chroma::set_command_server_url(*penmar::testing::chroma_server_url() + "/elsewhere");
    EXPECT_EQ(shown(run_command("check_chroma_health")), "false");
}

}  // namespace
