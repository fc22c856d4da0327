#include "chroma/http_client.hpp"

#include <curl/curl.h>

#include <cstring>
#include <string_view>

namespace penmar::chroma {

namespace {

void initialise_curl_once() {
    // curl_global_init must run once before any handle is made; a function-local static does that
    // safely whichever worker thread gets here first.
    static const bool initialised = [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        return true;
    }();
    (void)initialised;
}

// What one transfer learned, filled by the callbacks below.
struct Transfer {
    bool read_body = true;
    int status = 0;
    std::string reason;
    bool head_complete = false;
    bool stopped_after_head = false;
    std::string body;
};

// Reads "HTTP/1.1 404 Not Found\r\n" into status and reason; false for any other line.
bool parse_status_line(std::string_view line, int& status, std::string& reason) {
    if (!line.starts_with("HTTP/")) return false;
    const auto space = line.find(' ');
    if (space == std::string_view::npos || line.size() < space + 4) return false;
    int code = 0;
    for (std::size_t i = space + 1; i < space + 4; ++i) {
        if (line[i] < '0' || line[i] > '9') return false;
        code = code * 10 + (line[i] - '0');
    }
    std::string_view rest = line.substr(space + 4);
    while (!rest.empty() && (rest.back() == '\n' || rest.back() == '\r')) rest.remove_suffix(1);
    if (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    status = code;
    reason = std::string(rest);
    return true;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    const std::string_view line(data, length);
    if (parse_status_line(line, transfer.status, transfer.reason)) return length;
    if (line == "\r\n" || line == "\n") {
        // The end of an interim (1xx) head is not the answer's head.
        if (transfer.status >= 200) {
            transfer.head_complete = true;
            if (!transfer.read_body) {
                transfer.stopped_after_head = true;
                return 0;  // stops the transfer; the caller needs only the status
            }
        }
    }
    return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    transfer.body.append(data, size * count);
    return size * count;
}

}  // namespace

struct HttpClient::Handle {
    CURL* curl = nullptr;
    curl_slist* json_headers = nullptr;

    ~Handle() {
        if (json_headers) curl_slist_free_all(json_headers);
        if (curl) curl_easy_cleanup(curl);
    }
};

HttpClient::HttpClient() : handle_(std::make_unique<Handle>()) {
    initialise_curl_once();
    handle_->curl = curl_easy_init();
    // The program sets this one header; the empty "Expect:" keeps curl from holding a large body back
    // while it waits for a "100 Continue".
    handle_->json_headers = curl_slist_append(handle_->json_headers, "Content-Type: application/json");
    handle_->json_headers = curl_slist_append(handle_->json_headers, "Expect:");
}

HttpClient::~HttpClient() = default;

std::expected<HttpResponse, std::string> HttpClient::send(const HttpRequest& request) {
    CURL* curl = handle_->curl;
    if (!curl || !handle_->json_headers) return std::unexpected(sending_error_text(request.url));
    Transfer transfer;
    transfer.read_body = request.read_body;

    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    // Chapter text goes to this machine's database only, never through a proxy from the environment.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, request.timeout ? static_cast<long>(request.timeout->count()) : 0L);
    if (request.json_body) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, handle_->json_headers);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.json_body->data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.json_body->size()));
    } else {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
    }

    const CURLcode code = curl_easy_perform(curl);
    if (!transfer.head_complete) return std::unexpected(sending_error_text(request.url));
    HttpResponse response;
    response.status = transfer.status;
    response.reason = std::move(transfer.reason);
    response.body = std::move(transfer.body);
    response.body_failed = code != CURLE_OK && !transfer.stopped_after_head;
    return response;
}

std::string sending_error_text(const std::string& url) { return "error sending request for url (" + url + ")"; }

std::optional<std::string> status_error_text(const HttpResponse& response, const std::string& url) {
    const char* kind = nullptr;
    if (response.status >= 400 && response.status <= 499) kind = "HTTP status client error";
    else if (response.status >= 500 && response.status <= 599) kind = "HTTP status server error";
    else return std::nullopt;
    std::string reason = response.reason.empty() ? standard_reason_phrase(response.status) : response.reason;
    if (reason.empty()) reason = "<unknown status code>";
    return std::string(kind) + " (" + std::to_string(response.status) + " " + reason + ") for url (" + url + ")";
}

std::string standard_reason_phrase(int status) {
    switch (status) {
        case 100: return "Continue";
        case 101: return "Switching Protocols";
        case 102: return "Processing";
        case 103: return "Early Hints";
        case 200: return "OK";
        case 201: return "Created";
        case 202: return "Accepted";
        case 203: return "Non Authoritative Information";
        case 204: return "No Content";
        case 205: return "Reset Content";
        case 206: return "Partial Content";
        case 207: return "Multi-Status";
        case 208: return "Already Reported";
        case 226: return "IM Used";
        case 300: return "Multiple Choices";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 304: return "Not Modified";
        case 305: return "Use Proxy";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 402: return "Payment Required";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 406: return "Not Acceptable";
        case 407: return "Proxy Authentication Required";
        case 408: return "Request Timeout";
        case 409: return "Conflict";
        case 410: return "Gone";
        case 411: return "Length Required";
        case 412: return "Precondition Failed";
        case 413: return "Payload Too Large";
        case 414: return "URI Too Long";
        case 415: return "Unsupported Media Type";
        case 416: return "Range Not Satisfiable";
        case 417: return "Expectation Failed";
        case 418: return "I'm a teapot";
        case 421: return "Misdirected Request";
        case 422: return "Unprocessable Entity";
        case 423: return "Locked";
        case 424: return "Failed Dependency";
        case 425: return "Too Early";
        case 426: return "Upgrade Required";
        case 428: return "Precondition Required";
        case 429: return "Too Many Requests";
        case 431: return "Request Header Fields Too Large";
        case 451: return "Unavailable For Legal Reasons";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        case 505: return "HTTP Version Not Supported";
        case 506: return "Variant Also Negotiates";
        case 507: return "Insufficient Storage";
        case 508: return "Loop Detected";
        case 510: return "Not Extended";
        case 511: return "Network Authentication Required";
        default: return "";
    }
}

}  // namespace penmar::chroma
