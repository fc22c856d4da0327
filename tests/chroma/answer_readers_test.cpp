// Database answers are parsed on the answer readers, two at a time, never on the workers of the
// commands; and whatever goes wrong while one is read, even running out of memory, is that
// request's error. The parse of a listing is found by the one allocation of its document's length
// (the string it reads it into), which the test holds or makes fail.
#include "chroma/answer_readers.hpp"
#include "chroma/chroma_client.hpp"
#include "lib/dispatch.hpp"
#include "support/allocation_watch.hpp"
#include "support/loopback_http_server.hpp"
#include "support/run_command.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/thread_pool.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using namespace penmar;
using namespace std::chrono_literals;
using penmar::testing::FailingAllocation;
using penmar::testing::HeldAllocation;
using penmar::testing::http_reply;
using penmar::testing::HttpExchange;
using penmar::testing::LoopbackHttpServer;
using penmar::testing::run_command_within;

// A document length no other block of these tests has.
constexpr std::size_t document_bytes = 400'009;

// A database whose every listing holds one entity with a document of `document_bytes`. It answers
// no listing until `listings_together` have been asked for: a command asks for its listing only once
// the answer naming the collection is parsed, on the same readers, so a listing answered early and
// held in its parse could keep the later commands from ever asking.
class ListingDatabase {
public:
    explicit ListingDatabase(std::size_t listings_together = 1)
        : listings_together_(listings_together), server_([this](HttpExchange& exchange) {
              if (exchange.path == "/api/v2/heartbeat") exchange.write(http_reply("200 OK", "{}"));
              else if (exchange.path.ends_with("/collections")) exchange.write(http_reply("200 OK", R"({"id":"7b1c"})"));
              else if (all_asked() && exchange.write(http_reply("200 OK", listing()))) ++listings_sent_;
          }) {
        chroma::set_command_server_url(server_.url());
    }

    std::size_t listings_sent() const { return listings_sent_; }

    static std::string listing() {
        const std::string document = "[lore] Ledger: " + std::string(document_bytes - 15, 'a');
        return R"({"ids":["a"],"documents":[")" + document + R"("],"metadatas":[{"name":"Ledger"}]})";
    }

private:
    // Counts a listing asked for and waits (for a bounded time) until `listings_together` have been.
    bool all_asked() {
        std::unique_lock lock(mutex_);
        ++listings_asked_;
        asked_.notify_all();
        return asked_.wait_for(lock, 20s, [this] { return listings_asked_ >= listings_together_; });
    }

    const std::size_t listings_together_;
    std::mutex mutex_;
    std::condition_variable asked_;
    std::size_t listings_asked_ = 0;
    std::atomic<std::size_t> listings_sent_{0};
    LoopbackHttpServer server_;
};

ordered_json listing_args(std::size_t i) { return {{"projectId", "p" + std::to_string(i)}}; }

void expect_listed(const std::optional<CommandAnswer>& answer) {
    ASSERT_TRUE(answer) << "the listing did not answer";
    ASSERT_TRUE(*answer) << answer->error();
    const auto entities = parse_json(**answer);
    ASSERT_TRUE(entities);
    ASSERT_EQ(entities->value.size(), 1u);
    EXPECT_EQ(entities->value[0]["description"].get_ref<const std::string&>().size(), document_bytes - 15);
}

TEST(AnswerReaders, RunningOutOfMemoryWhileReadingAnAnswerIsThatRequestsError) {
    ListingDatabase database;
    struct Case {
        const char* name;
        std::size_t spared;  // allocations of the document's length that go through first
    };
    for (const Case& c : {Case{"in its parse", 0}, Case{"in its decoding, once parsed", 1}}) {
        SCOPED_TRACE(c.name);
        std::optional<CommandAnswer> answer;
        {
            FailingAllocation failing(document_bytes + 1, c.spared);
            answer = run_command_within("list_world_entities", listing_args(0), 20s);
            EXPECT_EQ(failing.failed(), 1u);
        }
        ASSERT_TRUE(answer) << "the listing did not answer";
        EXPECT_EQ(*answer, std::unexpected(std::string(chroma::decode_error_text)));
        expect_listed(run_command_within("list_world_entities", listing_args(1), 20s));
    }
}

// More listings than the commands' database workers: were they parsed there, every worker would be
// held and the plan prompt, which runs on them, could not answer.
TEST(AnswerReaders, AnswersAreParsedTwoAtATimeAwayFromTheCommandsWorkers) {
    const std::size_t listings = std::max<std::size_t>(4, std::thread::hardware_concurrency()) + 2;
    ListingDatabase database(listings);
    auto answered = std::make_shared<std::atomic<std::size_t>>(0);
    auto failed = std::make_shared<std::atomic<std::size_t>>(0);
    {
        HeldAllocation held(document_bytes + 1);
        for (std::size_t i = 0; i < listings; ++i)
            ASSERT_TRUE(dispatch_command({"list_world_entities", ArgumentRecord::from_value(listing_args(i)),
                                          [answered, failed](CommandAnswer answer) {
                                              if (!answer) ++*failed;
                                              ++*answered;
                                          }}));
        ASSERT_TRUE(held.wait_until_held(chroma::answer_reader_threads, 20s)) << "the listings were not parsed";
        // Every listing is in the process now; those not being parsed wait their turn, and no third
        // parse starts, however long we give it.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (database.listings_sent() < listings && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        ASSERT_EQ(database.listings_sent(), listings);
        EXPECT_FALSE(held.wait_until_held(chroma::answer_reader_threads + 1, 2s))
            << "more answers were parsed at once than there are readers";

        const auto plan = run_command_within("generate_plan", {{"payload", {{"prompt", "Then?"}, {"context", {"A"}}}}}, 10s);
        ASSERT_TRUE(plan) << "the plan prompt waited behind the parse of the answers";
        EXPECT_TRUE(*plan) << plan->error();
        EXPECT_EQ(held.held(), chroma::answer_reader_threads);
        EXPECT_EQ(answered->load(), 0u);
        held.release();
    }
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (*answered < listings && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(answered->load(), listings);
    EXPECT_EQ(failed->load(), 0u);
}

asio::awaitable<void> read_throwing(std::promise<std::string>* caught) {
    try {
        const int value = co_await chroma::read_on_answer_readers<int>([]() -> int {
            throw std::runtime_error("the answer could not be read");
        });
        caught->set_value("read " + std::to_string(value));
    } catch (const std::exception& error) {
        caught->set_value(error.what());
    }
}

// Whatever a read throws comes back to the coroutine that awaits it, which answers its request
// with it as its error; thrown on the reader's thread, it would end the process.
TEST(AnswerReaders, WhatAReadThrowsIsThrownWhereItsAnswerIsAwaited) {
    std::promise<std::string> caught;
    asio::thread_pool pool(1);
    asio::co_spawn(pool, read_throwing(&caught), asio::detached);
    auto text = caught.get_future();
    ASSERT_EQ(text.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(text.get(), "the answer could not be read");
    pool.join();
}

}  // namespace
