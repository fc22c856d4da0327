// A database whose answer never ends, or announces that it never will: 10 GiB announced and sent,
// announced and never sent, or sent in chunks without a length. The command that asked refuses the
// answer as one it cannot receive, the host stays far below a gibibyte, and the health check still
// answers while the answer streams in. An answer no command reads (the upsert's) is not read at all.
#include "host_process.hpp"

#include "lib/json_text.hpp"
#include "support/loopback_http_server.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>

namespace penmar::testing {
namespace {

constexpr std::uint64_t ten_gib = std::uint64_t{10} << 30;
constexpr std::size_t gib_in_kib = std::size_t{1} << 20;

enum class Body {
    announced_and_sent,  // Content-Length: 10 GiB, and all of it follows
    announced_only,      // Content-Length: 10 GiB, then nothing
    chunked,             // chunks without a length, 10 GiB of them
};

// The answer whose body streams: a record of the expected shape around one passage of 10 GiB.
class HugeAnswer {
public:
    explicit HugeAnswer(Body body) : body_(body) {}

    void send(HttpExchange& exchange) {
        started_ = true;
        const std::string opening = R"({"id":"7b1c","documents":[[")";
        const std::string closing = R"("]],"distances":[[0.0]]})";
        std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
        head += body_ == Body::chunked ? "Transfer-Encoding: chunked\r\n\r\n"
                                       : "Content-Length: " + std::to_string(opening.size() + ten_gib + closing.size()) + "\r\n\r\n";
        if (!write(exchange, head) || !write_piece(exchange, opening)) return;
        if (body_ == Body::announced_only) return exchange.hold();
        const std::string block(std::size_t{1} << 20, 'a');
        for (std::uint64_t written = 0; written < ten_gib; written += block.size())
            if (!write_piece(exchange, block)) return;
        if (write_piece(exchange, closing) && body_ == Body::chunked) write(exchange, "0\r\n\r\n");
    }

    bool started() const { return started_; }
    std::uint64_t sent() const { return sent_; }

private:
    bool write(HttpExchange& exchange, const std::string& bytes) {
        if (!exchange.write(bytes)) return false;
        sent_ += bytes.size();
        return true;
    }
    bool write_piece(HttpExchange& exchange, const std::string& piece) {
        if (body_ != Body::chunked) return write(exchange, piece);
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
        return write(exchange, size) && write(exchange, piece) && write(exchange, "\r\n");
    }

    Body body_;
    std::atomic<bool> started_{false};
    std::atomic<std::uint64_t> sent_{0};
};

// The answer of `id`; a host that grows past a gibibyte meanwhile is stopped there and fails the
// test, so that a client which keeps every byte cannot take the machine's memory.
HostAnswer answer_within_a_gibibyte(HostProcess& host, std::int64_t id) {
    if (auto answer = host.answer_within_memory(id, 60s, gib_in_kib)) return *answer;
    ADD_FAILURE() << "no answer to request " << id;
    return {false, nullptr, "no answer"};
}

TEST(DatabaseAnswerSize, AnAnswerWithoutEndIsRefusedAndLeavesTheHostSmall) {
    const std::string decode_error = "error decoding response body";
    struct Case {
        const char* huge;  // the address whose answer is huge
        Body body;
        const char* command;
        std::string answer;  // the error text, or the result
    };
    const ordered_json query = {{"payload", {{"cursor_context", "Mara"}, {"n_results", 5}}}};
    const ordered_json index = {{"payload", {{"document_id", "p::c"}, {"content", "Mara waits."}, {"chapter", 0}}}};
    for (const Case& c : {Case{"/query", Body::announced_and_sent, "query_bible", decode_error},
                          Case{"/query", Body::announced_only, "query_bible", decode_error},
                          Case{"/query", Body::chunked, "query_bible", decode_error},
                          Case{"/collections", Body::announced_and_sent, "index_document", decode_error},
                          Case{"/collections", Body::chunked, "index_document", decode_error},
                          Case{"/upsert", Body::announced_and_sent, "index_document", R"({"chunks_indexed":1})"},
                          Case{"/upsert", Body::chunked, "index_document", R"({"chunks_indexed":1})"}}) {
        SCOPED_TRACE(std::string(c.command) + ", huge answer from " + c.huge + ", kind " +
                     std::to_string(static_cast<int>(c.body)));
        HugeAnswer huge(c.body);
        LoopbackHttpServer database([&](HttpExchange& exchange) {
            if (exchange.path.ends_with(c.huge)) huge.send(exchange);
            else if (exchange.path == "/api/v2/heartbeat") exchange.write(http_reply("200 OK", "{}"));
            else if (exchange.path.ends_with("/collections")) exchange.write(http_reply("200 OK", R"({"id":"7b1c"})"));
            else exchange.write(http_reply("200 OK", R"({"documents":[["a"]],"distances":[[0.0]]})"));
        });
        ScratchHome home;
        HostProcess host(home.path(), {.environment = {"PENMAR_CHROMA_URL=" + database.url()}});

        const auto asked = host.send(c.command, c.command == std::string("query_bible") ? query : index);
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!huge.started() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(huge.started());
        const auto health = answer_within_a_gibibyte(host, host.send("check_chroma_health", ordered_json::object()));
        EXPECT_TRUE(health.ok) << health.error;
        EXPECT_EQ(health.value, true);

        const auto answer = answer_within_a_gibibyte(host, asked);
        if (answer.ok) EXPECT_EQ(compact_json_text(answer.value), c.answer);
        else EXPECT_EQ(answer.error, c.answer);
        EXPECT_LT(host.peak_memory_kib(), gib_in_kib);
        // The host closed the connection instead of reading on: what the server got out is a small
        // part of the answer.
        database.stop();
        EXPECT_LT(huge.sent(), ten_gib / 10);
    }
}

}  // namespace
}  // namespace penmar::testing
