#include "chroma/chroma_client.hpp"

#include "chroma/answer_readers.hpp"
#include "lib/json_text.hpp"
#include "lib/memory_release.hpp"

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <new>

namespace penmar::chroma {

namespace {

std::mutex base_address_mutex;
std::string configured_base_address(default_base_address);

// Bodies are written by the program's JSON writer, piece by piece where a body holds vectors: text
// that is not UTF-8 goes with replacement characters rather than failing the whole request.
void append_vector(std::string& out, const Embedding& vector) {
    out += '[';
    for (std::size_t i = 0; i < vector.size(); ++i) {
        if (i > 0) out += ',';
        append_json_float32(out, vector[i]);
    }
    out += ']';
}

void append_metadata(std::string& out, const ordered_json& metadata) { out += compact_json_text(metadata); }

template <typename Item, typename AppendItem>
void append_list(std::string& out, const std::vector<Item>& items, AppendItem append_item) {
    out += '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += ',';
        append_item(out, items[i]);
    }
    out += ']';
}

// The collection id goes into request paths, so only an id made of the characters a path segment
// carries unescaped is used; anything else is treated as an answer that does not decode.
bool is_plain_path_segment(std::string_view id) {
    if (id.empty() || id == "." || id == "..") return false;
    for (char c : id) {
        const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (!unreserved) return false;
    }
    return true;
}

// Decodes the whole answer body as `Record`. The body goes once it is parsed, and the parse once it
// is decoded, so what is left is the record alone.
template <typename Record>
std::expected<Record, std::string> decode_body(HttpResponse response) {
    if (response.body_failed) return std::unexpected(decode_error_text);
    const ParseOptions bounded{.max_values = max_answer_values};
    auto document = parse_json(response.body, bounded);
    std::string().swap(response.body);
    if (!document) return std::unexpected(decode_error_text);
    auto record = decode<Record>(JsonNode{document->value, *document});
    if (!record) return std::unexpected(decode_error_text);
    return std::move(*record);
}

// Decodes the answer on the answer readers, so no worker of the commands waits while it is parsed.
// After a long answer what its parse held goes back to the system. An answer the process has no
// memory left to read fails as one that does not decode: its request is refused, the process goes on.
template <typename Record>
asio::awaitable<std::expected<Record, std::string>> read_answer(HttpResponse& response) {
    auto read = [answer = std::move(response)]() mutable -> std::expected<Record, std::string> {
        const bool long_answer = answer.body.size() >= long_answer_bytes;
        std::expected<Record, std::string> record = std::unexpected(decode_error_text);
        try {
            record = decode_body<Record>(std::move(answer));
        } catch (const std::bad_alloc&) {
            record = std::unexpected(decode_error_text);
        }
        if (long_answer) give_back_free_memory();
        return record;
    };
    auto record = co_await read_on_answer_readers<std::expected<Record, std::string>>(std::move(read));
    co_return record;
}

// Every argument of an awaited call below is a named value passed by reference, never a temporary:
// g++ 12 can destroy a temporary of a co_await expression twice once the coroutine resumes.

// POSTs the body `body` makes and checks the answer's status.
asio::awaitable<HttpOutcome> post(const std::string& url, const BodyMaker& body, bool read_body) {
    const HttpRequest request{url, body, std::nullopt, read_body};
    auto response = co_await send_request(request);
    if (!response) co_return std::unexpected(response.error());
    if (auto error = status_error_text(*response, url)) co_return std::unexpected(*error);
    co_return response;
}

// Finds the collection and POSTs `body` to its address + `suffix`.
asio::awaitable<HttpOutcome> post_to_collection(const Client& client, std::string_view name, std::string_view suffix,
                                                const BodyMaker& body, bool read_body) {
    const auto id = co_await get_or_create_collection(client, name);
    if (!id) co_return std::unexpected(id.error());
    const std::string url = collection_address(client.base_address(), *id) + std::string(suffix);
    auto response = co_await post(url, body, read_body);
    co_return response;
}

}  // namespace

std::string command_base_address() {
    std::lock_guard lock(base_address_mutex);
    return configured_base_address;
}

void set_command_server_url(std::string_view server_url) {
    std::string base(server_url);
    while (!base.empty() && base.back() == '/') base.pop_back();
    std::lock_guard lock(base_address_mutex);
    configured_base_address = base + "/api/v2";
}

void use_server_from_environment() {
    if (const char* server_url = std::getenv("PENMAR_CHROMA_URL"); server_url && *server_url)
        set_command_server_url(server_url);
}

std::string collections_address(std::string_view base_address) {
    return std::string(base_address) + "/tenants/" + std::string(tenant) + "/databases/" + std::string(database) +
           "/collections";
}

std::string collection_address(std::string_view base_address, std::string_view collection_id) {
    return collections_address(base_address) + "/" + std::string(collection_id);
}

std::string heartbeat_address(std::string_view base_address) { return std::string(base_address) + "/heartbeat"; }

std::string get_or_create_body(std::string_view name) {
    return compact_json_text(ordered_json{{"name", name}, {"get_or_create", true}});
}

std::string upsert_body(const UpsertRecords& records) {
    std::string out = R"({"ids":)";
    append_list(out, records.ids, append_json_string);
    out += R"(,"documents":)";
    append_list(out, records.documents, append_json_string);
    out += R"(,"embeddings":)";
    append_list(out, records.embeddings, append_vector);
    out += R"(,"metadatas":)";
    append_list(out, records.metadatas, append_metadata);
    out += '}';
    return out;
}

std::string query_body(const Embedding& vector, std::uint64_t n_results) {
    std::string out = R"({"query_embeddings":[)";
    append_vector(out, vector);
    out += R"(],"n_results":)" + std::to_string(n_results) + R"(,"include":["documents","distances"]})";
    return out;
}

std::string get_body(std::uint64_t limit) {
    return compact_json_text(ordered_json{{"include", ordered_json::array({"documents", "metadatas"})}, {"limit", limit}});
}

asio::awaitable<std::expected<std::string, std::string>> get_or_create_collection(const Client& client,
                                                                                  std::string_view name) {
    const std::string url = collections_address(client.base_address());
    const BodyMaker body = [name] { return get_or_create_body(name); };
    auto response = co_await post(url, body, true);
    if (!response) co_return std::unexpected(response.error());
    auto collection = co_await read_answer<CollectionResp>(*response);
    if (!collection) co_return std::unexpected(collection.error());
    if (!is_plain_path_segment(collection->id)) co_return std::unexpected(decode_error_text);
    co_return collection->id;
}

asio::awaitable<std::expected<void, std::string>> upsert(const Client& client, std::string_view name,
                                                         const RecordsMaker& records) {
    const BodyMaker body = [&records] { return upsert_body(records()); };
    auto response = co_await post_to_collection(client, name, "/upsert", body, false);
    if (!response) co_return std::unexpected(response.error());
    co_return std::expected<void, std::string>();
}

asio::awaitable<std::expected<QueryResult, std::string>> query_records(const Client& client, std::string_view name,
                                                                       const Embedding& vector,
                                                                       std::uint64_t n_results) {
    const BodyMaker body = [&vector, n_results] { return query_body(vector, n_results); };
    auto response = co_await post_to_collection(client, name, "/query", body, true);
    if (!response) co_return std::unexpected(response.error());
    auto result = co_await read_answer<QueryResult>(*response);
    co_return result;
}

asio::awaitable<std::expected<GetResult, std::string>> get_records(const Client& client, std::string_view name,
                                                                   std::uint64_t limit) {
    const BodyMaker body = [limit] { return get_body(limit); };
    auto response = co_await post_to_collection(client, name, "/get", body, true);
    if (!response) co_return std::unexpected(response.error());
    auto result = co_await read_answer<GetResult>(*response);
    co_return result;
}

asio::awaitable<std::expected<bool, std::string>> heartbeat(std::string_view base_address) {
    const HttpRequest request{heartbeat_address(base_address), nullptr, std::chrono::milliseconds(2000), false};
    const auto response = co_await send_request(request);
    if (!response) co_return std::unexpected(response.error());
    co_return response->status >= 200 && response->status <= 299;
}

}  // namespace penmar::chroma
