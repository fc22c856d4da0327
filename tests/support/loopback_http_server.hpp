// A loopback HTTP server whose answers the test writes, request by request, for what the real
// database never does: answer one path and stay silent on the others, or send an answer that never
// ends. Every connection is served on a thread of its own, so a connection held open or streaming
// never keeps the next one waiting.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace penmar::testing {

// One request and the connection it came on. The connection closes when the handler returns.
class HttpExchange {
public:
    HttpExchange(int connection, const std::atomic<bool>& stopping) : connection_(connection), stopping_(stopping) {}

    std::string request;  // the bytes received, head and body
    std::string method;
    std::string path;

    // Writes `bytes` whole; false once the client has closed the connection or the server stops.
    bool write(std::string_view bytes);
    // Holds the connection open without answering, until the client closes it or the server stops.
    void hold();

private:
    int connection_;
    const std::atomic<bool>& stopping_;
};

class LoopbackHttpServer {
public:
    using Handler = std::function<void(HttpExchange&)>;

    explicit LoopbackHttpServer(Handler handler);
    ~LoopbackHttpServer();  // stops
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    std::string url() const;  // "http://127.0.0.1:<port>"
    std::size_t accepted() const { return accepted_; }

    // Closes every connection and stops listening, so later requests find nobody there.
    void stop();

private:
    void accept_connections();
    void serve(int connection);

    Handler handler_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<std::size_t> accepted_{0};
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<std::thread> connections_;
};

// A full HTTP/1.1 answer with the given status line text ("404 Not Found") and body, closing its
// connection.
std::string http_reply(const std::string& status_line, const std::string& body = "");

}  // namespace penmar::testing
