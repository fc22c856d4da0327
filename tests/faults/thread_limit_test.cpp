// The test host under a limit on its threads (what `prlimit --nproc` sets for a user with nothing
// else running), made by a preloaded pthread_create that refuses threads past the limit: the file
// commands of a mixed load run on the threads that could be made, one of them if need be; the
// database commands, left without a thread, answer that none could be started; and once threads can
// be made again, the next database command makes its workers and is answered.
#include "host_process.hpp"
#include "support/loopback_http_server.hpp"
#include "support/sanitized_build.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace penmar::testing {
namespace {

// Threads the host may have at once, its main thread included: the file workers take all but the
// main one (they ask for four at least), which leaves the database workers none.
class ThreadLimit : public ::testing::TestWithParam<int> {};

TEST_P(ThreadLimit, FileCommandsRunOnTheThreadsThereAreAndDatabaseCommandsSayTheyHaveNone) {
    // A sanitizer's runtime may make a thread of its own (the thread sanitizer's does, with the first
    // one the host makes), which counts against the limit.
    if (sanitized_build && GetParam() == 2) GTEST_SKIP() << "a sanitizer's own thread takes the only one left";
    LoopbackHttpServer database([](HttpExchange& exchange) { exchange.write(http_reply("200 OK", "{}")); });
    ScratchHome home;
    const auto limit_file = home.path() / "thread-limit";
    std::ofstream(limit_file) << GetParam();
    HostProcess host(home.path(), {.environment = {"LD_PRELOAD=" PENMAR_THREAD_LIMIT_PATH,
                                                   "PENMAR_THREAD_LIMIT_FILE=" + limit_file.string(),
                                                   "PENMAR_CHROMA_URL=" + database.url()}});

    const auto created = host.call("create_project", {{"title", "Few threads"}, {"genre", ""}});
    ASSERT_TRUE(created.ok) << created.error;
    const std::string project = created.value.at("id");
    const std::string chapter = created.value.at("chapters").at(0).at("id");

    // A mixed load, sent at once: the file commands of the writer's session beside database calls.
    std::vector<std::int64_t> file_calls;
    std::vector<std::pair<std::int64_t, std::string>> database_calls;
    for (int round = 0; round < 9; ++round) {
        const std::string marker = "round " + std::to_string(round);
        file_calls.push_back(host.send("save_chapter", {{"projectId", project}, {"chapterId", chapter},
                                                        {"content", chapter_document(marker)}, {"wordCount", 2}}));
        file_calls.push_back(host.send("load_chapter", {{"projectId", project}, {"chapterId", chapter}}));
        file_calls.push_back(host.send("list_projects", ordered_json::object()));
        file_calls.push_back(host.send("create_chapter", {{"projectId", project}, {"title", marker}}));
        file_calls.push_back(host.send("load_all_chapters", {{"projectId", project}}));
        database_calls.emplace_back(host.send("check_chroma_health", ordered_json::object()), "check_chroma_health");
        database_calls.emplace_back(host.send("list_world_entities", {{"projectId", project}}), "list_world_entities");
    }
    for (const auto id : file_calls) {
        const auto answer = host.wait(id);
        EXPECT_TRUE(answer.ok) << "request " << id << ": " << answer.error;
    }
    for (const auto& [id, name] : database_calls) {
        const auto answer = host.wait(id);
        ASSERT_FALSE(answer.ok) << "request " << id;
        EXPECT_EQ(answer.error, "Command " + name + " failed: no worker thread could be started: " +
                                    std::system_category().message(EAGAIN));
    }
    const auto loaded = host.call("load_chapter", {{"projectId", project}, {"chapterId", chapter}});
    ASSERT_TRUE(loaded.ok) << loaded.error;
    EXPECT_EQ(loaded.value, chapter_document("round 8"));

    // Threads can be made again: the next database command makes what was missing.
    std::ofstream(limit_file) << 0;
    const auto health = host.call("check_chroma_health");
    ASSERT_TRUE(health.ok) << health.error;
    EXPECT_EQ(health.value, true);
    EXPECT_TRUE(host.call("list_projects").ok);
    EXPECT_EQ(host.finish(), 0);
}

INSTANTIATE_TEST_SUITE_P(Limits, ThreadLimit, ::testing::Values(2, 3, 4),
                         [](const auto& limit) { return std::to_string(limit.param) + "Threads"; });

}  // namespace
}  // namespace penmar::testing
