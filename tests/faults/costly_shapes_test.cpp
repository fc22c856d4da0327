// Text within every size limit whose shape made the reader costly: a key of slashes over deep lists
// (each level held its own copy of the key's path, a "/" in it taking two bytes), in a command line
// and in database answers, and objects of 199,000 keys, each checked against every key before it.
// The host stays near the size of the text, and a query asked behind two wide answers is answered
// as the answers are (it waited about 50 s behind them when every key was searched for).
#include "host_process.hpp"

#include "chroma/http_client.hpp"
#include "support/loopback_http_server.hpp"
#include "support/sanitized_build.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <string>
#include <thread>

namespace penmar::testing {
namespace {

constexpr std::size_t mib = std::size_t{1} << 20;

// The most the host may hold while it answers: `allowed_kib` over what it holds now. A sanitized
// host's memory says nothing of the program's own, so there it has no limit.
std::size_t memory_limit_kib(HostProcess& host, std::size_t allowed_kib) {
    return sanitized_build ? std::numeric_limits<std::size_t>::max() : host.peak_memory_kib() + allowed_kib;
}

// {"<4 MiB of slashes>":[[[ ... 120 lists ... ]]]}: 122 values.
std::string slashes_over_lists() {
    return "{\"" + std::string(4 * mib, '/') + "\":" + std::string(120, '[') + std::string(120, ']') + "}";
}

// A listing of one entity named `name` whose metadata holds `metadata_members` too.
std::string listing_with_metadata(std::string_view name, std::string_view metadata_members) {
    return R"({"ids":["a"],"documents":["[lore] )" + std::string(name) + R"(: kept in the vault"],"metadatas":[{"name":")" +
           std::string(name) + "\"," + std::string(metadata_members) + "}]}";
}

std::string wide_members(std::size_t count) {
    std::string members;
    for (std::size_t i = 0; i < count; ++i) members += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":0";
    return members;
}

// A database that lists `listing` and answers every query with one short passage.
class ShapedDatabase {
public:
    explicit ShapedDatabase(std::string listing)
        : listing_(std::move(listing)), server_([this](HttpExchange& exchange) {
              if (exchange.path == "/api/v2/heartbeat") exchange.write(http_reply("200 OK", "{}"));
              else if (exchange.path.ends_with("/collections")) exchange.write(http_reply("200 OK", R"({"id":"7b1c"})"));
              else if (exchange.path.ends_with("/query"))
                  exchange.write(http_reply("200 OK", R"({"documents":[["Mara opened the vault."]],"distances":[[0.25]]})"));
              else if (exchange.write(http_reply("200 OK", listing_))) ++listings_sent_;
          }) {}

    std::string url() const { return server_.url(); }
    std::size_t listings_sent() const { return listings_sent_; }

private:
    std::string listing_;
    std::atomic<std::size_t> listings_sent_{0};
    LoopbackHttpServer server_;
};

void expect_entity(const std::optional<HostAnswer>& answer, std::string_view name) {
    ASSERT_TRUE(answer) << "the listing did not answer";
    ASSERT_TRUE(answer->ok) << answer->error;
    ASSERT_EQ(answer->value.size(), 1u);
    EXPECT_EQ(answer->value[0]["name"], name);
    EXPECT_EQ(answer->value[0]["description"], "kept in the vault");
}

TEST(CostlyShapes, ACommandLineWithALongKeyOverDeepListsCostsAboutItsText) {
    ScratchHome home;
    HostProcess host(home.path());
    const std::size_t limit_kib = memory_limit_kib(host, 64 * 1024);
    ordered_json args = {{"payload", {{"prompt", "Then?"}, {"context", {"A"}}}}};
    args[std::string(4 * mib, '/')] = ordered_json::parse(std::string(120, '[') + std::string(120, ']'));
    const auto answer = host.answer_within_memory(host.send("generate_plan", args), 60s, limit_kib);
    ASSERT_TRUE(answer) << "no answer to the command";
    EXPECT_TRUE(answer->ok) << answer->error;
}

TEST(CostlyShapes, FourAnswersWithALongKeyOverDeepListsCostAboutTheirText) {
    ShapedDatabase database(listing_with_metadata("Ledger", "\"deep\":" + slashes_over_lists()));
    ScratchHome home;
    HostProcess host(home.path(), {.environment = {"PENMAR_CHROMA_URL=" + database.url()}});
    ASSERT_EQ(host.call("check_chroma_health").value, true);
    // Four answers held whole, and two of them read at a time: each costs its text a few times over.
    const std::size_t limit_kib = memory_limit_kib(host, 128 * 1024);
    std::vector<std::int64_t> listings;
    for (int i = 0; i < 4; ++i) listings.push_back(host.send("list_world_entities", {{"projectId", "p" + std::to_string(i)}}));
    for (const std::int64_t id : listings) expect_entity(host.answer_within_memory(id, 60s, limit_kib), "Ledger");
}

TEST(CostlyShapes, AQueryBehindTwoAnswersOfWideObjectsIsAnsweredAsTheyAre) {
    // 199,000 keys and the listing's own few values: under the limit of values an answer may have.
    ShapedDatabase database(listing_with_metadata("Wide", wide_members(199'000)));
    ScratchHome home;
    HostProcess host(home.path(), {.environment = {"PENMAR_CHROMA_URL=" + database.url()}});
    ASSERT_EQ(host.call("check_chroma_health").value, true);
    const auto first = host.send("list_world_entities", {{"projectId", "p1"}});
    const auto second = host.send("list_world_entities", {{"projectId", "p2"}});
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (database.listings_sent() < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    ASSERT_EQ(database.listings_sent(), 2u);

    const auto query = host.answer_within(host.send("query_bible", {{"payload", {{"cursor_context", "Mara"}, {"n_results", 3}}}}), 20s);
    ASSERT_TRUE(query) << "the query waited behind the wide answers";
    ASSERT_TRUE(query->ok) << query->error;
    EXPECT_EQ(query->value["passages"], ordered_json::array({"Mara opened the vault."}));
    expect_entity(host.answer_within(first, 20s), "Wide");
    expect_entity(host.answer_within(second, 20s), "Wide");
}

}  // namespace
}  // namespace penmar::testing
