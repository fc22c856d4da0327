#include "chroma/http_client.hpp"

#include "chroma/hand_over.hpp"
#include "chroma/http_engine.hpp"

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/execution/context.hpp>
#include <asio/execution/outstanding_work.hpp>
#include <asio/post.hpp>
#include <asio/prefer.hpp>
#include <asio/query.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <exception>
#include <memory>
#include <optional>

namespace penmar::chroma {

asio::awaitable<HttpOutcome> send_request(const HttpRequest& request) {
    // The engine, and with it its thread, is made by the first request. Made here, a failure to make
    // it (no memory for the thread) is this request's error and the next request tries again; made
    // where the request starts below, inside the awaited operation's start, it would end the process.
    HttpEngine* engine = nullptr;
    try {
        engine = &asio::use_service<HttpEngine>(asio::query(co_await asio::this_coro::executor, asio::execution::context));
    } catch (const std::exception&) {
    }
    if (!engine) co_return std::unexpected(sending_error_text(request.url));
    // The operation's start runs where a failure to allocate would end the process, so what the
    // completion holds is made here, where it is this request's error, and the start only moves the
    // coroutine's handler into it. The completion holds it alone, so a transfer dropped without its
    // completion still takes the waiting coroutine with it.
    using Handler = asio::async_result<asio::use_awaitable_t<>, void(HttpOutcome)>::handler_type;
    struct Awaiting {
        std::optional<Handler> handler;
        std::optional<asio::any_io_executor> busy;
    };
    auto made = std::make_unique<Awaiting>();
    auto initiation = [engine](Handler handler, HttpRequest sent, std::unique_ptr<Awaiting> awaiting) {
        const auto executor = asio::get_associated_executor(handler);
        // The executor counts the transfer as work under way, so a context that runs until its work
        // is done does not stop while an answer is still to come.
        awaiting->busy.emplace(asio::prefer(executor, asio::execution::outstanding_work.tracked));
        awaiting->handler.emplace(std::move(handler));
        // Small enough for the completion to keep without allocating.
        engine->start(std::move(sent), [awaiting = std::move(awaiting)](HttpOutcome outcome) mutable {
            const asio::any_io_executor busy = *awaiting->busy;
            hand_over(busy, [awaiting = std::move(awaiting), outcome = std::move(outcome)]() mutable {
                std::move(*awaiting->handler)(std::move(outcome));
            });
        });
    };
    co_return co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(HttpOutcome)>(
        std::move(initiation), asio::use_awaitable, request, std::move(made));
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
