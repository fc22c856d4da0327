// A database that takes every connection and never answers, under the usual desktop limit of 1,024
// open files. The page sends an index_document and a query_bible after every pause in typing,
// whether or not the last ones answered, and requests to the database have no time limit: however
// many of them wait, the writer's files keep their descriptors and the health check its own way.
#include "host_process.hpp"

#include "chroma/http_engine.hpp"
#include "support/inheritable_descriptors.hpp"
#include "support/loopback_http_server.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <unistd.h>

namespace penmar::testing {
namespace {

// 1,000 pauses in typing: 2,000 requests waiting on the database.
constexpr std::size_t typing_pauses = 1000;

// Waits until the database has taken at least `least` connections and then no more for half a
// second: every request has gone as far as it goes. False when that took over 20 s.
bool connections_settle(const LoopbackHttpServer& database, std::size_t least) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    std::size_t seen = database.accepted();
    for (int unchanged = 0; unchanged < 5 || seen < least;) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(100ms);
        const std::size_t now = database.accepted();
        unchanged = now == seen ? unchanged + 1 : 0;
        seen = now;
    }
    return true;
}

TEST(DatabaseDescriptors, TwoThousandWaitingRequestsLeaveTheFilesAndTheHealthCheckTheirWay) {
    // The heartbeat answers and every other request waits for ever, so a health check that queued
    // behind the others would end on its own two seconds instead of answering true.
    LoopbackHttpServer database([](HttpExchange& exchange) {
        if (exchange.path == "/api/v2/heartbeat") exchange.write(http_reply("200 OK", "{}"));
        else exchange.hold();
    });
    ScratchHome home;
    HostProcess host(home.path(), {.environment = {"PENMAR_CHROMA_URL=" + database.url()},
                                   .open_files_limit = rlimit{1024, 1024}});

    const auto created = host.call("create_project", {{"title", "Harbour"}, {"genre", ""}});
    ASSERT_TRUE(created.ok) << created.error;
    const std::string project = created.value.at("id");
    const std::string chapter = created.value.at("chapters").at(0).at("id");
    std::string text;
    for (int i = 0; i < 60; ++i) text += "Mara waits at the harbour. ";

    std::vector<std::int64_t> waiting;
    for (std::size_t i = 0; i < typing_pauses; ++i) {
        waiting.push_back(host.send("index_document",
                                    {{"payload", {{"document_id", project + "::" + chapter}, {"content", text}, {"chapter", 0}}}}));
        waiting.push_back(host.send("query_bible", {{"payload", {{"cursor_context", text}, {"n_results", 5}}}}));
    }
    // The host starts requests in the order it reads them, so once this answers all of the above
    // have started; once the database has taken all the connections it gets, they wait.
    const auto plan = host.call("generate_plan", {{"payload", {{"prompt", "Next?"}, {"context", ordered_json::array()}}}});
    ASSERT_TRUE(plan.ok) << plan.error;
    ASSERT_TRUE(connections_settle(database, chroma::untimed_connection_limit));

    const std::string document = chapter_document("saved while the database hangs");
    const auto saved = host.call("save_chapter", {{"projectId", project}, {"chapterId", chapter}, {"content", document},
                                                  {"wordCount", 7}});
    EXPECT_TRUE(saved.ok) << saved.error;
    const auto loaded = host.call("load_chapter", {{"projectId", project}, {"chapterId", chapter}});
    EXPECT_TRUE(loaded.ok) << loaded.error;
    EXPECT_EQ(loaded.value, document);
    const auto second = host.call("create_chapter", {{"projectId", project}, {"title", "Two"}});
    EXPECT_TRUE(second.ok) << second.error;
    const auto exported = host.call("export_project", {{"opts", {{"project_id", project}, {"chapter_ids", ordered_json::array()},
                                                                 {"title", "Harbour"}, {"format", "epub"}, {"author", "M."}}}});
    ASSERT_TRUE(exported.ok) << exported.error;
    EXPECT_TRUE(std::filesystem::is_regular_file(exported.value.at("path").get<std::string>()));
    const auto listed = host.call("list_projects");
    EXPECT_TRUE(listed.ok) << listed.error;
    EXPECT_EQ(listed.value.size(), 1u);
    const auto health = host.call("check_chroma_health");
    EXPECT_TRUE(health.ok) << health.error;
    EXPECT_EQ(health.value, true);
    for (const auto id : waiting) ASSERT_FALSE(host.answers().contains(id)) << "a request to the silent database answered";

    // Once the database is gone every waiting request answers, in turn, with the sending error for
    // the address it could not reach.
    database.stop();
    host.wait_for_answers(host.answers().size() + waiting.size(), 60s);
    const std::string unreachable = "error sending request for url (" + database.url() +
                                    "/api/v2/tenants/default_tenant/databases/default_database/collections)";
    for (const auto id : waiting) {
        const auto answer = host.answers().find(id);
        ASSERT_NE(answer, host.answers().end()) << "request " << id << " never answered";
        EXPECT_EQ(answer->second.error, unreachable);
    }
}

// A program the host starts, or the host itself started again in its own place, must not take the
// database's connections along: they would stay open for as long as that program runs, and the
// database would never see them close.
TEST(DatabaseDescriptors, NoDescriptorOfTheHostPassesToAProgramItStarts) {
    LoopbackHttpServer database([](HttpExchange& exchange) {
        if (exchange.path == "/api/v2/heartbeat") exchange.write(http_reply("200 OK", "{}"));
        else exchange.hold();
    });
    // The host inherits what the test itself holds without close-on-exec; that is not the host's.
    const auto inherited = inheritable_descriptors(::getpid());
    ScratchHome home;
    HostProcess host(home.path(), {.environment = {"PENMAR_CHROMA_URL=" + database.url()}});

    // A full pool of connections waiting on the database, a few requests waiting for a place in it,
    // and a heartbeat on a connection of its own.
    for (std::size_t i = 0; i < chroma::untimed_connection_limit + 4; ++i)
        host.send("query_bible", {{"payload", {{"cursor_context", "Mara"}, {"n_results", 5}}}});
    const auto health = host.call("check_chroma_health");
    ASSERT_TRUE(health.ok) << health.error;
    ASSERT_TRUE(connections_settle(database, chroma::untimed_connection_limit + 1));
    const auto created = host.call("create_project", {{"title", "Harbour"}, {"genre", ""}});
    ASSERT_TRUE(created.ok) << created.error;

    EXPECT_EQ(descriptors_added(inherited, inheritable_descriptors(host.pid())), Descriptors{});
    database.stop();
}

}  // namespace
}  // namespace penmar::testing
