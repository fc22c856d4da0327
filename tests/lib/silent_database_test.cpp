// A vector database that accepts connections and never answers. The commands waiting on it must
// not hold what other commands need: the health check still gives up after its two seconds, the
// plan prompt and the file commands still answer at once, and past a small pool of connections
// the waiting requests hold no socket.
#include "chroma/chroma_client.hpp"
#include "chroma/http_engine.hpp"
#include "lib/dispatch.hpp"
#include "support/run_command.hpp"
#include "support/silent_server.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <thread>

namespace {

using namespace penmar;
using namespace std::chrono_literals;
using penmar::testing::run_command_within;
using penmar::testing::SilentServer;

// More indexing calls than any worker pool has threads, and than the pool has connections: the
// typing pauses of a session with the database hung.
std::size_t more_than_every_worker() {
    return std::max<std::size_t>(4 * std::max(8u, std::thread::hardware_concurrency()), 2 * chroma::untimed_connection_limit);
}

ordered_json index_args(std::size_t i) {
    return {{"payload", {{"document_id", "project::chapter-" + std::to_string(i)}, {"content", "Mara waits."}, {"chapter", 0u}}}};
}

// Starts `count` index_document calls; each answer, if one ever comes, is counted.
std::shared_ptr<std::atomic<std::size_t>> start_indexing(std::size_t count, std::shared_ptr<int> held = nullptr) {
    auto answered = std::make_shared<std::atomic<std::size_t>>(0);
    for (std::size_t i = 0; i < count; ++i)
        EXPECT_TRUE(dispatch_command({"index_document", ArgumentRecord::from_value(index_args(i)),
                                      [answered, held](CommandAnswer) { ++*answered; }}));
    return answered;
}

TEST(SilentDatabase, WaitingRequestsHoldNoThreadThatOtherCommandsNeed) {
    penmar::testing::TempHome home;
    SilentServer silent;
    chroma::set_command_server_url(silent.url());
    const std::size_t waiting = more_than_every_worker();
    const auto indexed = start_indexing(waiting);

    const auto plan = run_command_within("generate_plan", {{"payload", {{"prompt", "What next?"}, {"context", {"A"}}}}}, 10s);
    ASSERT_TRUE(plan) << "generate_plan did not answer while the database was silent";
    ASSERT_TRUE(*plan) << plan->error();
    EXPECT_NE(plan->value().find(R"("user_prompt":"What next?")"), std::string::npos);

    // The health check's own two seconds, plus room for a busy machine.
    const auto health = run_command_within("check_chroma_health", ordered_json::object(), 6s);
    ASSERT_TRUE(health) << "check_chroma_health did not give up on the silent database";
    EXPECT_EQ(*health, std::unexpected("error sending request for url (" + silent.url() + "/api/v2/heartbeat)"));

    const auto projects = run_command_within("list_projects", ordered_json::object(), 10s);
    ASSERT_TRUE(projects);
    EXPECT_EQ(*projects, "[]");

    // A full pool of indexing calls went out, and still waits: the database's requests have no time
    // limit. The others wait for a place without a connection, however long that takes (the health
    // check above took two seconds, on a connection of its own).
    const std::size_t connected = chroma::untimed_connection_limit + 1;
    EXPECT_TRUE(SilentServer::wait_until_reaches([&] { return silent.accepted(); }, connected, 10s));
    EXPECT_EQ(silent.accepted(), connected);
    EXPECT_EQ(indexed->load(), 0u);
}

TEST(SilentDatabase, WindingDownEndsTheWaitingRequestsAndClosesTheirConnections) {
    SilentServer silent;
    chroma::set_command_server_url(silent.url());
    const std::size_t waiting = more_than_every_worker();
    auto held = std::make_shared<int>(0);
    const auto indexed = start_indexing(waiting, held);
    const std::size_t connected = chroma::untimed_connection_limit;
    ASSERT_TRUE(SilentServer::wait_until_reaches([&] { return silent.accepted(); }, connected, 10s));

    // Both the requests under way and those waiting for a connection end.
    EXPECT_TRUE(wind_down_commands(100ms));
    EXPECT_EQ(held.use_count(), 1) << "a waiting command kept its answer channel";
    EXPECT_EQ(indexed->load(), 0u) << "nobody is left to read an answer";
    EXPECT_TRUE(SilentServer::wait_until_reaches([&] { return silent.closed_by_client(); }, connected, 10s))
        << silent.closed_by_client() << " of " << connected << " connections were closed";

    // Only the requests that were waiting end: the commands still run afterwards.
    const auto plan = run_command_within("generate_plan", {{"payload", {{"prompt", "Then?"}, {"context", ordered_json::array()}}}}, 10s);
    ASSERT_TRUE(plan);
    EXPECT_TRUE(*plan);
}

}  // namespace
