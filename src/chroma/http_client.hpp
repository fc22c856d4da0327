// A small HTTP/1.1 client for the local vector database, on libcurl. A request is awaited: the
// coroutine that sends it suspends until the answer is in, and no thread waits meanwhile (see
// http_engine.hpp). Connections are kept and reused across requests.
//
// Error texts are the ones the writer is shown: "error sending request for url (<address>)" when no
// answer arrived, "error decoding response body" when the body could not be received.
#pragma once

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace penmar::chroma {

inline constexpr const char* decode_error_text = "error decoding response body";

// The largest answer body kept. The biggest answers the commands ask for are a listing of 2,000
// world entities (a few hundred bytes each, so about a megabyte) and 20 passages of 150 words; 16 MiB
// is far above both, and with every place of the engine's pool holding one (a place is given back
// once its answer is parsed) the bodies still hold a few hundred megabytes at most, whatever a
// server sends. A longer body is refused as one that cannot be received.
inline constexpr std::size_t max_answer_body_bytes = std::size_t{16} << 20;

struct HttpResponse {
    int status = 0;
    std::string reason;       // the reason phrase of the last status line, as the server sent it
    std::string body;         // empty when the body was not asked for
    bool body_failed = false; // the answer's head arrived but its body did not, or was too long
    // Keeps the request's place in the engine's pool of connections while the answer lives, so
    // that bodies waiting to be parsed count against the pool like the ones still arriving.
    std::shared_ptr<void> place;
};

// Makes a request's body. It is called when the request gets its place in the pool, on a thread
// of the engine's kept for making bodies, never while the request waits for a place, so a waiting
// request holds only what the maker reads; that must stay alive until the awaited request has
// answered.
using BodyMaker = std::function<std::string()>;

struct HttpRequest {
    std::string url;
    BodyMaker json_body;  // POST with the body it makes, else GET
    // Whole request, connection and answer together; none when absent.
    std::optional<std::chrono::milliseconds> timeout;
    // When false the transfer stops once the answer's head is in: the caller needs only the status.
    bool read_body = true;
};

// The answer, whatever its status, or the transport error text.
using HttpOutcome = std::expected<HttpResponse, std::string>;

// Sends `request` through the HTTP engine of the awaiting coroutine's execution context, and
// resumes the coroutine on its own executor once the answer is in. Without a time-out in
// `request` it waits as long as the server keeps the connection open.
asio::awaitable<HttpOutcome> send_request(const HttpRequest& request);

std::string sending_error_text(const std::string& url);

// "HTTP status client error (404 Not Found) for url (<address>)" for a status of 400 to 599, else
// nothing. A reason phrase the server gave takes the standard one's place.
std::optional<std::string> status_error_text(const HttpResponse& response, const std::string& url);

// The standard reason phrase of a status code, empty for a code without one.
std::string standard_reason_phrase(int status);

}  // namespace penmar::chroma
