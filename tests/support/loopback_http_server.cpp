/*
 * Serves scripted HTTP answers on loopback. One thread accepts connections and starts a further
 * thread for each, which reads the request, splits its first line and runs the test's handler. All
 * of them watch one stop flag between short waits, and stop() sets it and then joins the acceptor
 * before the connection threads.
 */
#include "support/loopback_http_server.hpp"

#include "support/loopback_listener.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace penmar::testing {
namespace {

// Bounds how long a waiting thread takes to look at the stop flag again.
constexpr int poll_ms = 50;

// Waits up to `poll_ms` for `events` on `fd`; true when they came.
bool ready(int fd, short events) {
    pollfd entry{fd, events, 0};
    // A hang-up or socket error also makes poll return 1, so true may mean that the read or send
    // that follows will fail.
    return ::poll(&entry, 1, poll_ms) > 0;
}

// Reads the request's head and the body its Content-Length announces; nothing when the client
// left first.
std::string read_request(int connection, const std::atomic<bool>& stopping) {
    std::string request;
    // Stands for "length not known yet"; no request reaches that size, so the loop goes on until
    // the head has arrived.
    std::size_t wanted = std::string::npos;
    char buffer[65536];
    while (!stopping && request.size() != wanted) {
        if (!ready(connection, POLLIN)) continue;
        const ssize_t count = ::read(connection, buffer, sizeof buffer);
        // The empty result makes serve() close the connection without calling the handler.
        if (count <= 0) return {};
        request.append(buffer, static_cast<std::size_t>(count));
        const auto head_end = request.find("\r\n\r\n");
        if (head_end == std::string::npos || wanted != std::string::npos) continue;
        std::size_t body_length = 0;
        // A missing header gives npos, which is never below head_end, and a match inside the body
        // is passed over as well; the body length then stays 0.
        if (const auto header = request.find("Content-Length: "); header < head_end)
            body_length = std::stoul(request.substr(header + 16));
        // With the blank line at 100 and a body of 20 bytes, the request is complete at 100 + 4 +
        // 20 = 124 bytes.
        wanted = head_end + 4 + body_length;
    }
    return stopping ? std::string() : request;
}

}  // namespace

bool HttpExchange::write(std::string_view bytes) {
    while (!bytes.empty()) {
        if (stopping_) return false;
        if (!ready(connection_, POLLOUT)) continue;
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
        // SIGPIPE would end the test program. A send may take only part of the bytes, so the loop
        // continues with the rest.
        const ssize_t count = ::send(connection_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (count <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    return true;
}

void HttpExchange::hold() {
    char buffer[4096];
    while (!stopping_)
        if (ready(connection_, POLLIN) && ::read(connection_, buffer, sizeof buffer) <= 0) return;
}

LoopbackHttpServer::LoopbackHttpServer(Handler handler) : handler_(std::move(handler)) {
    listener_ = listen_on_loopback(port_);
    // Starts last, in the body, because the thread uses the listener, the mutex and the list of
    // connections.
    acceptor_ = std::thread([this] { accept_connections(); });
}

LoopbackHttpServer::~LoopbackHttpServer() { stop(); }

std::string LoopbackHttpServer::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void LoopbackHttpServer::stop() {
    // Only the first call does the work, so the destructor may follow an explicit stop().
    if (stopping_.exchange(true)) return;
    // Once the acceptor has ended, no thread uses the listener or adds to connections_, so both
    // can be wound up.
    acceptor_.join();
    ::close(listener_);
    std::lock_guard lock(mutex_);
    for (auto& connection : connections_) connection.join();
}

void LoopbackHttpServer::accept_connections() {
    while (!stopping_) {
        if (!ready(listener_, POLLIN)) continue;
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        ++accepted_;
        std::lock_guard lock(mutex_);
        // Threads stay in the list after they finish, since each must be joined before it is
        // destroyed.
        connections_.emplace_back([this, connection] { serve(connection); });
    }
}

void LoopbackHttpServer::serve(int connection) {
    HttpExchange exchange(connection, stopping_);
    exchange.request = read_request(connection, stopping_);
    if (!exchange.request.empty()) {
        // "POST /api/v2/heartbeat HTTP/1.1"
        const auto first_space = exchange.request.find(' ');
        const auto second_space = exchange.request.find(' ', first_space + 1);
        exchange.method = exchange.request.substr(0, first_space);
        // For "POST /api HTTP/1.1" the spaces are at 4 and 9, so the path is the 9 - 4 - 1 = 4
        // characters from 5.
        exchange.path = exchange.request.substr(first_space + 1, second_space - first_space - 1);
        handler_(exchange);
    }
    ::close(connection);
}

std::string http_reply(const std::string& status_line, const std::string& body) {
    return "HTTP/1.1 " + status_line + "\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

}  // namespace penmar::testing
