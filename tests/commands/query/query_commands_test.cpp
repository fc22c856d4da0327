/*
 * Sends index_document and query_bible through the command dispatcher and compares the answers as
 * text. The first test needs a running Chroma server and fills it before asking; the other two
 * point the commands at a closed port, so they need none. There the error text tells how far a
 * call came: bad arguments are refused before any request, while good ones end in a sending error.
 */
#include "chroma/chroma_client.hpp"
#include "support/chroma_server.hpp"
#include "support/run_command.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace penmar;
using penmar::testing::run_command;
using penmar::testing::unique_name;

std::string shown(const CommandAnswer& answer) { return answer ? *answer : "error: " + answer.error(); }

// The context is quoted by dump(), but the count is pasted in as typed. That lets -1, 2.0 and the
// largest 64-bit value reach the argument reader unchanged.
std::string query_args(const std::string& context, const std::string& n_results) {
    return R"({"payload":{"cursor_context":)" + ordered_json(context).dump() + R"(,"n_results":)" + n_results + "}}";
}

TEST(QueryBible, AsksForOneToTwentyPassages) {
    PENMAR_REQUIRE_CHROMA();
    // 3,000 words make 23 windows, so the collection holds more than 20 passages whatever else ran.
    std::string content;
    for (int i = 0; i < 3000; ++i) content += "word ";
    const auto indexed = run_command(
        "index_document", ordered_json{{"payload", {{"document_id", unique_name("p") + "::c"}, {"content", content}, {"chapter", 1}}}}.dump());
    // At least 20 stored passages are a precondition for the table below; with fewer, the cases
    // that expect 20 could not hold.
    ASSERT_EQ(shown(indexed), R"({"chunks_indexed":23})");

    struct Case {
        std::string n_results;
        std::size_t passages;
    };
    // The requested count is held within 1 to 20: 0 becomes 1, while 21 and 18446744073709551615
    // both become 20.
    for (const Case& c : {Case{"0", 1}, Case{"1", 1}, Case{"5", 5}, Case{"20", 20}, Case{"21", 20},
                          Case{"18446744073709551615", 20}}) {
        const auto answer = run_command("query_bible", query_args("what Mara said", c.n_results));
        ASSERT_TRUE(answer) << answer.error();
        const auto result = nlohmann::ordered_json::parse(*answer);
        ASSERT_EQ(result.size(), 2u);
        // ordered_json keeps the order of the text, so begin() shows that passages is written
        // first.
        EXPECT_EQ(result.begin().key(), "passages");
        EXPECT_EQ(result["passages"].size(), c.passages) << c.n_results;
        EXPECT_EQ(result["distances"], nlohmann::ordered_json(std::vector<double>(c.passages, 0.0)));
        for (const auto& passage : result["passages"]) EXPECT_TRUE(passage.is_string());
        // Looks at the raw text because the parsed comparison above treats 0 and 0.0 as equal.
        EXPECT_NE(answer->find(R"("distances":[0.0)"), std::string::npos);
    }
}

TEST(QueryBible, RefusesAnUnsignedCountItCannotRead) {
    // With nothing listening, a call that went past its arguments would give the sending error
    // instead of the expected text.
    chroma::set_command_server_url(penmar::testing::closed_port_url());
    const std::string prefix = "error: invalid args `payload` for command `query_bible`: ";
    EXPECT_EQ(shown(run_command("query_bible", query_args("x", "-1"))), prefix + "invalid value: integer `-1`, expected u64");
    EXPECT_EQ(shown(run_command("query_bible", query_args("x", "2.0"))),
              prefix + "invalid type: floating point `2.0`, expected u64");
    EXPECT_EQ(shown(run_command("query_bible", R"({"payload":{"n_results":1}})")), prefix + "missing field `cursor_context`");
}

TEST(QueryBible, AnUnreachableServerGivesTheSendingError) {
    const std::string url = penmar::testing::closed_port_url();
    chroma::set_command_server_url(url);
    // The URL in the message ends in /collections, so the failing request is the one for the
    // collections, before any query is sent.
    EXPECT_EQ(shown(run_command("query_bible", query_args("x", "5"))),
              "error: error sending request for url (" + url +
                  "/api/v2/tenants/default_tenant/databases/default_database/collections)");
}

}  // namespace
