// Database answers as long as the size limit allows: a listing of a million and a half empty
// records, or of nested empty lists, whose text parses into far more than any real answer holds,
// one entity whose description fills the answer, and 199,000 ids of records without metadata.
// Sixteen of them at once keep the host under 512 MiB while it reads them, it gives that memory back
// once they are answered (the ids, read into small blocks, stay in the readers' heaps unless they
// are handed back), the first two are refused as answers that do not decode, the third is listed
// whole and the fourth lists nothing, and the health check answers within its two seconds meanwhile.
#include "host_process.hpp"

#include "chroma/http_client.hpp"
#include "support/loopback_http_server.hpp"
#include "support/sanitized_build.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace penmar::testing {
namespace {

constexpr std::size_t answers_at_once = 16;
// A sanitized host's memory says nothing of the program's own, so there only the answers are checked.
constexpr std::size_t memory_limit_kib =
    sanitized_build ? std::numeric_limits<std::size_t>::max() : std::size_t{512} << 10;
// What the host may keep once every answer is out, over what it held before they came: far less
// than one answer's text. It keeps about 1 MiB; without handing its free memory back it kept 20 to
// 26 MiB, in the readers' heaps, after the answers that parse into many small blocks.
constexpr std::size_t kept_after_kib = std::size_t{8} << 10;

// A get answer of as many records as fit in the size limit:
// {"ids":[<id>,...],"documents":[<document>,...],"metadatas":[<metadata>,...]}, an empty item
// leaving its list empty.
std::string listing_filling_the_limit(std::string_view id, std::string_view document, std::string_view metadata) {
    const std::string_view items[] = {id, document, metadata};
    const std::string_view keys[] = {R"({"ids":[)", R"(],"documents":[)", R"(],"metadatas":[)"};
    std::size_t per_record = 0;
    for (auto item : items)
        if (!item.empty()) per_record += item.size() + 1;
    const std::size_t records = (chroma::max_answer_body_bytes - 64) / per_record;
    std::string body;
    body.reserve(chroma::max_answer_body_bytes);
    for (std::size_t list = 0; list < 3; ++list) {
        body += keys[list];
        if (items[list].empty()) continue;
        for (std::size_t i = 0; i < records; ++i) {
            if (i > 0) body += ',';
            body += items[list];
        }
    }
    body += "]}";
    return body;
}

TEST(DatabaseAnswerParse, SixteenAnswersOfTheLongestKindStayBoundedGiveTheirMemoryBackAndLetTheHealthCheckAnswer) {
    struct Case {
        const char* name;
        std::string listing;
        bool refused;
        std::size_t description_bytes;  // of the one entity listed; none when nothing is listed
    };
    const std::size_t description_bytes = chroma::max_answer_body_bytes - 100;
    const std::string long_description = R"({"ids":["a"],"documents":["[lore] Ledger: )" +
                                         std::string(description_bytes, 'a') + R"("],"metadatas":[{"name":"Ledger"}]})";
    std::string ids = R"({"ids":[)";
    for (std::size_t i = 0; i < 199'000; ++i) ids += (i ? ",\"id" : "\"id") + std::to_string(i) + '"';
    ids += R"(],"documents":[],"metadatas":[]})";
    for (const Case& c : {Case{"empty records", listing_filling_the_limit(R"("")", "null", "{}"), true, 0},
                          Case{"nested empty lists", listing_filling_the_limit("", "", "[[[[[[[[]]]]]]]]"), true, 0},
                          Case{"one long description", long_description, false, description_bytes},
                          Case{"199,000 ids", ids, false, 0}}) {
        SCOPED_TRACE(c.name);
        ASSERT_LE(c.listing.size(), chroma::max_answer_body_bytes);
        std::atomic<std::size_t> listings_sent{0};
        LoopbackHttpServer database([&](HttpExchange& exchange) {
            if (exchange.path == "/api/v2/heartbeat") exchange.write(http_reply("200 OK", "{}"));
            else if (exchange.path.ends_with("/collections")) exchange.write(http_reply("200 OK", R"({"id":"7b1c"})"));
            else if (exchange.write(http_reply("200 OK", c.listing))) ++listings_sent;
        });
        ScratchHome home;
        HostProcess host(home.path(), {.environment = {"PENMAR_CHROMA_URL=" + database.url()}});
        ASSERT_EQ(host.call("check_chroma_health").value, true);
        const std::size_t resident_before = host.resident_memory_kib();

        std::vector<std::int64_t> listings;
        for (std::size_t i = 0; i < answers_at_once; ++i)
            listings.push_back(host.send("list_world_entities", {{"projectId", "p" + std::to_string(i)}}));
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (listings_sent < answers_at_once && std::chrono::steady_clock::now() < deadline &&
               host.peak_memory_kib() <= memory_limit_kib)
            std::this_thread::sleep_for(5ms);

        // Every answer is in the host now and being read: the health check answers true, which it does
        // only when the heartbeat came back within its own 2 s. Its line may reach us behind the long
        // answers' lines on the host's one output, hence the longer wait here.
        const auto health = host.answer_within_memory(host.send("check_chroma_health", ordered_json::object()), 30s,
                                                      memory_limit_kib);
        ASSERT_TRUE(health) << "the health check did not answer while the answers were read";
        EXPECT_TRUE(health->ok) << health->error;
        EXPECT_EQ(health->value, true);

        for (const std::int64_t id : listings) {
            const auto answer = host.answer_within_memory(id, 60s, memory_limit_kib);
            ASSERT_TRUE(answer) << "no answer to listing " << id;
            if (c.refused) {
                EXPECT_FALSE(answer->ok);
                EXPECT_EQ(answer->error, chroma::decode_error_text);
            } else if (c.description_bytes == 0) {
                ASSERT_TRUE(answer->ok) << answer->error;
                EXPECT_EQ(answer->value, ordered_json::array());
            } else {
                ASSERT_TRUE(answer->ok) << answer->error;
                ASSERT_EQ(answer->value.size(), 1u);
                EXPECT_EQ(answer->value[0]["description"].get_ref<const std::string&>().size(), c.description_bytes);
            }
        }
        if (sanitized_build) continue;
        EXPECT_LT(host.peak_memory_kib(), memory_limit_kib);
        const std::size_t kept_kib = host.resident_memory_kib() - std::min(resident_before, host.resident_memory_kib());
        RecordProperty(std::string("kept KiB, ") + c.name, std::to_string(kept_kib));
        EXPECT_LT(kept_kib, kept_after_kib) << "resident before the answers: " << resident_before << " KiB";
    }
}

}  // namespace
}  // namespace penmar::testing
