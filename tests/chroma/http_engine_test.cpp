// The HTTP engine belongs to the execution context that awaits its requests. A context that ends
// while requests still wait for a silent server must not leak them: the coroutines are destroyed
// without resuming and the connections close. An answer not yet parsed keeps its request's place in
// the pool, so answers cannot pile up faster than they are read. A body is made beside the engine's
// thread, so however long that takes, the heartbeat goes out and comes back meanwhile. A request
// whose start runs out of memory ends once, with its error, and the process goes on.
#include "chroma/http_client.hpp"
#include "chroma/http_engine.hpp"
#include "chroma/scripted_server.hpp"
#include "support/allocation_watch.hpp"
#include "support/silent_server.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>

#include <atomic>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <vector>

namespace {

using namespace penmar::chroma;
using namespace std::chrono_literals;
using penmar::testing::FailingNthAllocation;
using penmar::testing::SilentServer;
using penmar::testing::WatchedAlignedAllocations;

asio::awaitable<void> wait_for_answer(const std::string& url, std::shared_ptr<std::atomic<int>> resumed) {
    const HttpRequest request{url, nullptr, std::nullopt, true};
    const auto outcome = co_await send_request(request);
    (void)outcome;
    ++*resumed;
}

TEST(HttpEngine, AContextEndingWithRequestsInFlightDropsThemAndClosesTheirConnections) {
    SilentServer silent;
    const std::string url = silent.url() + "/api/v2/heartbeat";
    auto resumed = std::make_shared<std::atomic<int>>(0);
    constexpr std::size_t requests = 16;
    {
        asio::thread_pool pool(2);
        for (std::size_t i = 0; i < requests; ++i) asio::co_spawn(pool, wait_for_answer(url, resumed), asio::detached);
        ASSERT_TRUE(SilentServer::wait_until_reaches([&] { return silent.accepted(); }, requests, 10s));
    }
    EXPECT_EQ(resumed.use_count(), 1) << "a coroutine that waited outlived its context";
    EXPECT_EQ(resumed->load(), 0);
    EXPECT_TRUE(SilentServer::wait_until_reaches([&] { return silent.closed_by_client(); }, requests, 10s))
        << silent.closed_by_client() << " of " << requests << " connections were closed";
}

// Answers kept by the test, as a command keeps its answer until it has parsed it.
struct HeldAnswers {
    std::mutex mutex;
    std::vector<HttpOutcome> outcomes;

    std::size_t count() {
        std::lock_guard lock(mutex);
        return outcomes.size();
    }
};

asio::awaitable<void> hold_answer(const std::string& url, std::shared_ptr<HeldAnswers> held) {
    const HttpRequest request{url, nullptr, std::nullopt, true};
    auto outcome = co_await send_request(request);
    std::lock_guard lock(held->mutex);
    held->outcomes.push_back(std::move(outcome));
}

TEST(HttpEngine, AnAnswerNotYetDroppedKeepsItsPlaceInThePool) {
    penmar::testing::ScriptedServer server({penmar::testing::http_reply("200 OK", "{}")});
    const std::string url = server.url() + "/api/v2/get";
    auto held = std::make_shared<HeldAnswers>();
    asio::thread_pool pool(2);
    for (std::size_t i = 0; i <= untimed_connection_limit; ++i) asio::co_spawn(pool, hold_answer(url, held), asio::detached);
    ASSERT_TRUE(SilentServer::wait_until_reaches([&] { return held->count(); }, untimed_connection_limit, 10s));
    // A moment for a request that should not go out to reach the server anyway.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(server.requests().size(), untimed_connection_limit);
    {
        std::lock_guard lock(held->mutex);
        ASSERT_TRUE(held->outcomes.front());
        held->outcomes.erase(held->outcomes.begin());
    }
    EXPECT_TRUE(SilentServer::wait_until_reaches([&] { return held->count(); }, untimed_connection_limit, 10s));
    EXPECT_EQ(server.requests().size(), untimed_connection_limit + 1);
    pool.join();
}

asio::awaitable<void> send_to(std::string url, BodyMaker body, std::optional<std::chrono::milliseconds> timeout,
                              std::promise<HttpOutcome>* outcome) {
    const HttpRequest request{url, body, timeout, false};
    outcome->set_value(co_await send_request(request));
}

// A request whose body is made only once the heartbeat, sent after it, has answered: were bodies
// made on the engine's thread, the heartbeat could not go out until the body gave up waiting.
TEST(HttpEngine, TheHeartbeatIsAnsweredWhileALongBodyIsMade) {
    penmar::testing::ScriptedServer server({penmar::testing::http_reply("200 OK", "{}")});
    std::promise<void> making_started;
    std::promise<HttpOutcome> heartbeat;
    std::shared_future<HttpOutcome> heartbeat_answered = heartbeat.get_future().share();
    std::atomic<bool> made_after_heartbeat{false};
    const BodyMaker body = [&] {
        making_started.set_value();
        made_after_heartbeat = heartbeat_answered.wait_for(20s) == std::future_status::ready;
        return std::string("{}");
    };
    std::promise<HttpOutcome> upserted;
    asio::thread_pool pool(2);
    asio::co_spawn(pool, send_to(server.url() + "/api/v2/upsert", body, std::nullopt, &upserted), asio::detached);
    ASSERT_EQ(making_started.get_future().wait_for(20s), std::future_status::ready);
    asio::co_spawn(pool, send_to(server.url() + "/api/v2/heartbeat", nullptr, 10s, &heartbeat), asio::detached);

    auto upsert_outcome = upserted.get_future();
    ASSERT_EQ(upsert_outcome.wait_for(60s), std::future_status::ready);
    EXPECT_TRUE(made_after_heartbeat) << "the heartbeat waited for the body to be made";
    const auto upsert = upsert_outcome.get();
    ASSERT_TRUE(upsert) << upsert.error();
    EXPECT_EQ(upsert->status, 200);
    const auto& beat = heartbeat_answered.get();
    ASSERT_TRUE(beat) << beat.error();
    EXPECT_EQ(beat->status, 200);
    pool.join();
}

// How a request sent with one allocation failing on its way ended.
struct StartEnding {
    int ends = 0;          // times the awaiting coroutine went on after the request
    bool failed = false;   // whether the allocation was met
    bool errored = false;  // the request's error, or the failure thrown where it was awaited
};

asio::awaitable<void> send_failing(std::size_t spared, StartEnding* ending) {
    const HttpRequest request{"http://127.0.0.1:1/api/v2/heartbeat", nullptr, std::nullopt, true};
    FailingNthAllocation failing(spared);
    try {
        const auto outcome = co_await send_request(request);
        ending->errored = !outcome;
    } catch (const std::bad_alloc&) {
        ending->errored = true;
    }
    ending->failed = failing.failed();
    ++ending->ends;
}

// Starting a request allocates (its coroutine, what its completion keeps), part of it where asio
// cannot report a failure. Each allocation on the awaiting thread, asio's aligned ones among them,
// fails in turn until the request goes out without meeting one (to a closed port, so its error is
// the usual ending). The engine is made first, by a request of its own.
TEST(HttpEngine, ARequestWhoseStartRunsOutOfMemoryEndsOnce) {
    asio::io_context context;
    StartEnding ending;
    asio::co_spawn(context, send_failing(std::numeric_limits<std::size_t>::max(), &ending), asio::detached);
    context.run();
    ASSERT_EQ(ending.ends, 1);
    const WatchedAlignedAllocations aligned_watched;
    std::size_t spared = 0;
    for (ending.failed = true; ending.failed && spared < 2000; ++spared) {
        ending = {};
        asio::co_spawn(context, send_failing(spared, &ending), asio::detached);
        context.restart();
        context.run();
        ASSERT_EQ(ending.ends, 1) << "with allocation " << spared << " failing";
        EXPECT_TRUE(ending.errored) << "with allocation " << spared << " failing";
    }
    EXPECT_FALSE(ending.failed) << "the request still met a failing allocation after " << spared;
}

}  // namespace
