// Answers the real server never gives, from a scripted loopback server: odd status lines, bodies
// that do not decode, collection ids that are not plain path segments, a heartbeat that hangs.
#include "chroma/chroma_client.hpp"
#include "chroma/scripted_server.hpp"
#include "support/run_command.hpp"
#include "support/run_to_end.hpp"
#include "support/scoped_environment.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace {

using penmar::testing::run_to_end;
using namespace penmar;
using namespace penmar::chroma;
using penmar::testing::http_reply;
using penmar::testing::ScopedEnvironment;
using penmar::testing::ScriptedServer;

// Opens the script wherever a second request is wanted: record calls look the collection up first,
// and the id 7b1c then stands in the next path, as in /collections/7b1c/query.
const std::string collection_ok = http_reply("200 OK", R"({"id":"7b1c","name":"story_bible"})");

// `error_kind` is the error text up to the url, which the test adds because it depends on the
// server.
struct StatusCase {
    std::string status_line;
    std::string error_kind;
};

// A phrase the server sends is kept, even an odd one like "Brewing Elsewhere". Without one, as in
// "422" and "500 ", the standard phrase fills in, and 599, which has none, gets a marker. 4xx
// reads as a client error, 5xx as a server error.
TEST(ScriptedReplies, ErrorStatusesNameTheCodeAndTheServersPhrase) {
    for (const StatusCase& c : {StatusCase{"404 Not Found", "HTTP status client error (404 Not Found)"},
                                StatusCase{"418 Brewing Elsewhere", "HTTP status client error (418 Brewing Elsewhere)"},
                                StatusCase{"422", "HTTP status client error (422 Unprocessable Entity)"},
                                StatusCase{"500 ", "HTTP status server error (500 Internal Server Error)"},
                                StatusCase{"503 Busy", "HTTP status server error (503 Busy)"},
                                StatusCase{"599", "HTTP status server error (599 <unknown status code>)"}}) {
        ScriptedServer server({http_reply(c.status_line, "{}")});
        const std::string base = server.url() + "/api/v2";
        Client client(base);
        EXPECT_EQ(run_to_end(get_or_create_collection(client, "story_bible")),
                  std::unexpected(c.error_kind + " for url (" + collections_address(base) + ")"));
    }
}

TEST(ScriptedReplies, TheStatusComesFromTheLastStatusLine) {
    // Both heads arrive in one reply. The interim 100 has to be passed over, so that code and
    // phrase come from the 409 head behind it.
    ScriptedServer server({"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 409 Taken\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"});
    const std::string base = server.url() + "/api/v2";
    Client client(base);
    EXPECT_EQ(run_to_end(get_or_create_collection(client, "story_bible")),
              std::unexpected("HTTP status client error (409 Taken) for url (" + collections_address(base) + ")"));
}

TEST(ScriptedReplies, AnAnswerThatIsNotTheRecordFailsToDecode) {
    struct Case {
        std::vector<std::optional<std::string>> replies;
        std::string outcome;
    };
    const std::string decode = "error decoding response body";
    // The first four rows are a missing id, a number as id, text that is not JSON and an id given
    // twice, where neither value is picked.
    for (const Case& c : {
             Case{{http_reply("200 OK", R"({"name":"story_bible"})")}, decode},
             Case{{http_reply("200 OK", R"({"id":7})")}, decode},
             Case{{http_reply("200 OK", "not json")}, decode},
             Case{{http_reply("200 OK", R"({"id":"a","id":"b"})")}, decode},
             // The same body with an error status reports the status.
             Case{{http_reply("500 Internal Server Error", R"({"name":"story_bible"})")}, "HTTP status server error"},
             // The id goes into request paths, so one that is not a plain path segment is refused.
             Case{{http_reply("200 OK", R"({"id":"../../heartbeat"})")}, decode},
             Case{{http_reply("200 OK", R"({"id":"a/b"})")}, decode},
             Case{{http_reply("200 OK", R"({"id":"a?b"})")}, decode},
             Case{{http_reply("200 OK", R"({"id":""})")}, decode},
         }) {
        ScriptedServer server(c.replies);
        Client client(server.url() + "/api/v2");
        // query_records asks for the collection first, so the single scripted reply answers that
        // request and the query itself is not reached.
        const auto answer = run_to_end(query_records(client, "story_bible", embed(""), 5));
        ASSERT_FALSE(answer);
        // A status error goes on with its code and url, so only as many characters as `outcome`
        // has are compared.
        EXPECT_EQ(answer.error().substr(0, c.outcome.size()), c.outcome);
        // The server would repeat its last reply to a second request and record it, so a query
        // sent regardless would raise the count to 2.
        EXPECT_EQ(server.requests().size(), 1u) << "nothing is sent after a failed first request";
    }
}

TEST(ScriptedReplies, QueryAndGetAnswersAreCheckedFieldByField) {
    struct Case {
        std::string body;
        bool decodes;
    };
    // Unknown keys are ignored and `ids` may be missing, but documents and distances must be lists
    // of lists; a null document, a distance in quotes or missing distances spoil the whole answer.
    for (const Case& c : {Case{R"({"documents":[["a"]],"distances":[[0.5]],"ids":[["x"]]})", true},
                          Case{R"({"documents":[["a"]],"distances":[[0.5]],"extra":{"deep":[1,2]}})", true},
                          Case{R"({"documents":[[null]],"distances":[[0.5]]})", false},
                          Case{R"({"documents":[["a"]],"distances":[["0.5"]]})", false},
                          Case{R"({"documents":[["a"]]})", false},
                          Case{R"({"documents":["a"],"distances":[0.5]})", false}}) {
        ScriptedServer server({collection_ok, http_reply("200 OK", c.body)});
        Client client(server.url() + "/api/v2");
        const auto answer = run_to_end(query_records(client, "story_bible", embed(""), 1));
        EXPECT_EQ(answer.has_value(), c.decodes) << c.body;
        if (!c.decodes) {
            EXPECT_EQ(answer.error(), decode_error_text);
        }
    }
    // For get the lists are flat, a document may be null and a metadata entry may even be 7, yet a
    // missing `metadatas` or a null `ids` fails.
    for (const Case& c : {Case{R"({"ids":["a","b"],"documents":["d",null],"metadatas":[{"name":"x"},null]})", true},
                          Case{R"({"ids":["a"],"documents":["d"],"metadatas":[7]})", true},
                          Case{R"({"ids":["a"],"documents":[1],"metadatas":[{}]})", false},
                          Case{R"({"ids":["a"],"documents":["d"]})", false},
                          Case{R"({"ids":null,"documents":[],"metadatas":[]})", false}}) {
        ScriptedServer server({collection_ok, http_reply("200 OK", c.body)});
        Client client(server.url() + "/api/v2");
        const auto answer = run_to_end(get_records(client, "world_p", 2000));
        EXPECT_EQ(answer.has_value(), c.decodes) << c.body;
    }
}

TEST(ScriptedReplies, UpsertSucceedsWhateverTheBodyOfASuccessfulAnswer) {
    const RecordsMaker one_record = [] { return UpsertRecords{{"a"}, {"d"}, {embed("")}, {ordered_json::object()}}; };
    // HTML under a 201 would fail here if upsert tried to decode the body.
    ScriptedServer server({collection_ok, http_reply("201 Created", "<html>not json")});
    Client client(server.url() + "/api/v2");
    EXPECT_TRUE(run_to_end(upsert(client, "story_bible", one_record)));
    // The collection lookup still succeeds, so the 507 falls on the upsert itself and the error
    // names that address, id included.
    ScriptedServer failing({collection_ok, http_reply("507 Insufficient Storage", "{}")});
    const std::string base = failing.url() + "/api/v2";
    Client other(base);
    EXPECT_EQ(run_to_end(upsert(other, "story_bible", one_record)),
              std::unexpected("HTTP status server error (507 Insufficient Storage) for url (" +
                              collection_address(base, "7b1c") + "/upsert)"));
}

TEST(ScriptedReplies, RequestsCarryOnlyTheirBodyAndItsContentType) {
    ScriptedServer server({collection_ok, http_reply("200 OK", R"({"documents":[[]],"distances":[[]]})")});
    const std::string base = server.url() + "/api/v2";
    Client client(base);
    ASSERT_TRUE(run_to_end(query_records(client, "story_bible", embed(""), 5)));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    const std::string host = server.url().substr(7);
    // Whole requests are compared byte for byte, so an added header or another header order fails.
    // 43 is the body's length written out, so it must change along with what get_or_create_body
    // returns.
    EXPECT_EQ(requests[0], "POST /api/v2/tenants/default_tenant/databases/default_database/collections HTTP/1.1\r\n"
                           "Host: " + host + "\r\nAccept: */*\r\nContent-Type: application/json\r\nContent-Length: 43\r\n\r\n" +
                               get_or_create_body("story_bible"));
    const std::string body = query_body(embed(""), 5);
    EXPECT_EQ(requests[1], "POST /api/v2/tenants/default_tenant/databases/default_database/collections/7b1c/query HTTP/1.1\r\n"
                           "Host: " + host + "\r\nAccept: */*\r\nContent-Type: application/json\r\nContent-Length: " +
                               std::to_string(body.size()) + "\r\n\r\n" + body);
}

TEST(ScriptedReplies, RequestsNeverGoThroughAProxy) {
    ScriptedServer proxy({http_reply("502 Bad Gateway")});
    ScriptedServer server({http_reply("200 OK")});
    // A request sent by way of these variables would be recorded by `proxy` and answered 502,
    // which both expectations below would show.
    const ScopedEnvironment http_proxy("http_proxy", proxy.url());
    const ScopedEnvironment upper_http_proxy("HTTP_PROXY", proxy.url());
    const ScopedEnvironment all_proxy("ALL_PROXY", proxy.url());
    const auto healthy = run_to_end(heartbeat(server.url() + "/api/v2"));
    EXPECT_EQ(healthy, true);
    EXPECT_TRUE(proxy.requests().empty());
    ASSERT_EQ(server.requests().size(), 1u);
    // The request line holds the path alone, where a request to an HTTP proxy would hold the whole
    // url. With no body there are no content headers either.
    EXPECT_EQ(server.requests()[0], "GET /api/v2/heartbeat HTTP/1.1\r\nHost: " + server.url().substr(7) + "\r\nAccept: */*\r\n\r\n");
}

// A success status gives true and any other status tried here gives false, not an error; an error
// is left for a heartbeat that gets no answer.
TEST(ScriptedReplies, HeartbeatNeedsOnlyTheStatus) {
    // The head arrives but the body never does: the status alone answers.
    ScriptedServer slow_body({"HTTP/1.1 204 No Content\r\nContent-Length: 100\r\n\r\nabc"});
    // Three of the promised 100 bytes arrive, so a client that insisted on the full body would not
    // get to true.
    EXPECT_EQ(run_to_end(heartbeat(slow_body.url() + "/api/v2")), true);
    ScriptedServer missing({http_reply("404 Not Found")});
    EXPECT_EQ(run_to_end(heartbeat(missing.url() + "/api/v2")), false);
    ScriptedServer failing({http_reply("500 Internal Server Error")});
    EXPECT_EQ(run_to_end(heartbeat(failing.url() + "/api/v2")), false);
    ScriptedServer moved({http_reply("301 Moved Permanently")});
    EXPECT_EQ(run_to_end(heartbeat(moved.url() + "/api/v2")), false);
}

TEST(ScriptedReplies, AHeartbeatWithoutAnswerGivesUpAfterTwoSeconds) {
    ScriptedServer silent({std::nullopt});
    const std::string base = silent.url() + "/api/v2";
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(run_to_end(heartbeat(base)), std::unexpected("error sending request for url (" + base + "/heartbeat)"));
    const auto waited = std::chrono::steady_clock::now() - started;
    // The lower bound tells a timeout from a failure at once, such as a refused connection. It
    // leaves 100 ms for timer slack, and the wide upper bound leaves room for slow machines.
    EXPECT_GE(waited, std::chrono::milliseconds(1900));
    EXPECT_LT(waited, std::chrono::seconds(10));
}

TEST(ScriptedReplies, QueryBibleJoinsTheListsAndWritesDistancesAs32BitFloats) {
    // Written by the 32-bit shortest form, never widened: 1.5e14 is not "150000000000000.0", 1e-6
    // not "1e-6"; a distance too large for 32 bits is infinite, which is written null.
    ScriptedServer server({collection_ok, http_reply("200 OK", R"({"documents":[["a","b","c"],["d","e"]],)"
                                                               R"("distances":[[0.1,1e39,1.5e14],[2,1e-6]]})")});
    // Takes the url without /api/v2, unlike Client above, and has to be set before the command
    // runs.
    set_command_server_url(server.url());
    const auto answer = penmar::testing::run_command("query_bible", R"({"payload":{"cursor_context":"x","n_results":0}})");
    // Both results are joined in the same order, so a distance keeps the index of its passage: "b"
    // has 1e39, beyond the 32-bit maximum of about 3.4e38, and gets null.
    EXPECT_EQ(answer, R"({"passages":["a","b","c","d","e"],"distances":[0.1,null,1.5e14,2.0,0.000001]})");
    ASSERT_EQ(server.requests().size(), 2u);
    // The payload asks for 0 results, yet the query goes out with 1. Request 0 is the collection
    // lookup.
    EXPECT_NE(server.requests()[1].find(R"(]],"n_results":1,"include")"), std::string::npos);
}

}  // namespace
