// The HTTP engine belongs to the execution context that awaits its requests. A context that ends
// while requests still wait for a silent server must not leak them: the coroutines are destroyed
// without resuming and the connections close.
#include "chroma/http_client.hpp"
#include "support/silent_server.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/thread_pool.hpp>

#include <atomic>
#include <memory>

namespace {

using namespace penmar::chroma;
using namespace std::chrono_literals;
using penmar::testing::SilentServer;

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

}  // namespace
