// A small HTTP/1.1 client for the local vector database, on libcurl. One `HttpClient` is one
// connection pool: a command makes one, sends its requests through it and drops it.
//
// Error texts are the ones the writer is shown: "error sending request for url (<address>)" when no
// answer arrived, "error decoding response body" when the body could not be received.
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace penmar::chroma {

inline constexpr const char* decode_error_text = "error decoding response body";

struct HttpResponse {
    int status = 0;
    std::string reason;       // the reason phrase of the last status line, as the server sent it
    std::string body;         // empty when the body was not asked for
    bool body_failed = false; // the answer's head arrived but its body did not
};

struct HttpRequest {
    std::string url;
    std::optional<std::string> json_body;  // POST with this body, else GET
    // Whole request, connection and answer together; none when absent.
    std::optional<std::chrono::milliseconds> timeout;
    // When false the transfer stops once the answer's head is in: the caller needs only the status.
    bool read_body = true;
};

class HttpClient {
public:
    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // The answer, whatever its status, or the transport error text.
    std::expected<HttpResponse, std::string> send(const HttpRequest& request);

private:
    struct Handle;
    std::unique_ptr<Handle> handle_;
};

std::string sending_error_text(const std::string& url);

// "HTTP status client error (404 Not Found) for url (<address>)" for a status of 400 to 599, else
// nothing. A reason phrase the server gave takes the standard one's place.
std::optional<std::string> status_error_text(const HttpResponse& response, const std::string& url);

// The standard reason phrase of a status code, empty for a code without one.
std::string standard_reason_phrase(int status);

}  // namespace penmar::chroma
