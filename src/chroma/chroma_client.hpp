// The program's client of its local vector database (HTTP API version 2): collections found or
// made by name, and records upserted, queried and listed in them. Every operation answers its
// result or the error text the writer is shown, which the commands pass on unchanged. Operations
// are coroutines: a command awaits them on the database workers and holds no thread while the
// server thinks, nor while its answer is parsed (see answer_readers.hpp).
#pragma once

#include "chroma/http_client.hpp"
#include "embedder/embedder.hpp"
#include "lib/decode.hpp"

#include <asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace penmar::chroma {

inline constexpr std::string_view default_base_address = "http://localhost:8000/api/v2";
inline constexpr std::string_view tenant = "default_tenant";
inline constexpr std::string_view database = "default_database";
// The Story Bible: one collection for the chapter passages of every project.
inline constexpr std::string_view story_bible_collection = "story_bible";

// The most values an answer may parse into. A listing of 2,000 world entities, the longest answer
// the commands ask for, has about 16,000; a text within the size limit can hold millions (a record
// "{}" is three bytes, and a heap block once parsed), which took hundreds of megabytes per answer.
// An answer with more is refused as one that does not decode, so what an answer makes once parsed
// stays a few megabytes beside its text.
inline constexpr std::size_t max_answer_values = 200'000;
// An answer at least this long hands its parse's memory back to the system once it is decoded.
inline constexpr std::size_t long_answer_bytes = std::size_t{1} << 20;

// The base address commands use: `default_base_address`, unless the test host or a test pointed
// the commands at a server of its own with `set_command_server_url`.
std::string command_base_address();
// "http://127.0.0.1:43123" makes the commands talk to "http://127.0.0.1:43123/api/v2".
void set_command_server_url(std::string_view server_url);
// Points the commands at the server PENMAR_CHROMA_URL names, when it is set and not empty.
void use_server_from_environment();

// One command's view of the database: the base address its requests go to. Connections are kept
// by the HTTP engine and reused by whichever request comes next.
class Client {
public:
    explicit Client(std::string base_address) : base_address_(std::move(base_address)) {}

    const std::string& base_address() const { return base_address_; }

private:
    std::string base_address_;
};

struct CollectionResp {
    std::string id;
};

struct QueryResult {
    std::vector<std::vector<std::string>> documents;
    std::vector<std::vector<float>> distances;
};

struct GetResult {
    std::vector<std::string> ids;
    std::vector<std::optional<std::string>> documents;
    std::vector<ordered_json> metadatas;
};

// The records of one upsert: four parallel lists, element i of each describing record i.
struct UpsertRecords {
    std::vector<std::string> ids;
    std::vector<std::string> documents;
    std::vector<Embedding> embeddings;
    std::vector<ordered_json> metadatas;
};

// Makes an upsert's records when its request is sent (see `BodyMaker`), so a command waiting for a
// connection holds what it was given, not the records and their vectors.
using RecordsMaker = std::function<UpsertRecords()>;

std::string collections_address(std::string_view base_address);
std::string collection_address(std::string_view base_address, std::string_view collection_id);
std::string heartbeat_address(std::string_view base_address);

// Request bodies, compact JSON with the keys in this order; vectors hold 32-bit values.
std::string get_or_create_body(std::string_view name);
std::string upsert_body(const UpsertRecords& records);
std::string query_body(const Embedding& vector, std::uint64_t n_results);
std::string get_body(std::uint64_t limit);

// The arguments are read in place until the operation ends, so they must outlive its co_await;
// name them rather than pass temporaries (see chroma_client.cpp).
asio::awaitable<std::expected<std::string, std::string>> get_or_create_collection(const Client& client,
                                                                                  std::string_view name);
asio::awaitable<std::expected<void, std::string>> upsert(const Client& client, std::string_view name,
                                                         const RecordsMaker& records);
asio::awaitable<std::expected<QueryResult, std::string>> query_records(const Client& client, std::string_view name,
                                                                       const Embedding& vector,
                                                                       std::uint64_t n_results);
asio::awaitable<std::expected<GetResult, std::string>> get_records(const Client& client, std::string_view name,
                                                                   std::uint64_t limit);

// True when the heartbeat answers 2xx within two seconds, false for any other status; the sending
// error text when no answer arrives in that time.
asio::awaitable<std::expected<bool, std::string>> heartbeat(std::string_view base_address);

}  // namespace penmar::chroma

namespace penmar {

template <>
struct Decoder<float> {
    static std::expected<float, DecodeError> decode(const JsonNode& node) {
        if (!node.value.is_number()) return std::unexpected(invalid_type(node, "f32"));
        return static_cast<float>(node.value.get<double>());
    }
};

template <>
struct Decoder<ordered_json> {
    static std::expected<ordered_json, DecodeError> decode(const JsonNode& node) { return node.value; }
};

template <>
struct Decoder<chroma::CollectionResp> {
    static std::expected<chroma::CollectionResp, DecodeError> decode(const JsonNode& node) {
        return decode_record<chroma::CollectionResp>(node, "CollectionResp", Field{"id", &chroma::CollectionResp::id});
    }
};

template <>
struct Decoder<chroma::QueryResult> {
    static std::expected<chroma::QueryResult, DecodeError> decode(const JsonNode& node) {
        return decode_record<chroma::QueryResult>(node, "QueryResult",
                                                  Field{"documents", &chroma::QueryResult::documents},
                                                  Field{"distances", &chroma::QueryResult::distances});
    }
};

template <>
struct Decoder<chroma::GetResult> {
    static std::expected<chroma::GetResult, DecodeError> decode(const JsonNode& node) {
        return decode_record<chroma::GetResult>(node, "GetResult", Field{"ids", &chroma::GetResult::ids},
                                                Field{"documents", &chroma::GetResult::documents},
                                                Field{"metadatas", &chroma::GetResult::metadatas});
    }
};

}  // namespace penmar
