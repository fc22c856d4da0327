#include "chroma/scripted_server.hpp"

#include "support/loopback_listener.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace penmar::testing {
namespace {

// Waits up to 50 ms for `fd` to become readable.
bool readable(int fd) {
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, 50) > 0;
}

}  // namespace

ScriptedServer::ScriptedServer(std::vector<std::optional<std::string>> replies) : replies_(std::move(replies)) {
    listener_ = listen_on_loopback(port_);
    thread_ = std::thread([this] { serve(); });
}

ScriptedServer::~ScriptedServer() {
    stopping_ = true;
    thread_.join();
    ::close(listener_);
}

std::string ScriptedServer::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> ScriptedServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void ScriptedServer::serve() {
    while (!stopping_) {
        if (!readable(listener_)) continue;
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        handle_connection(connection);
        ::close(connection);
    }
}

bool ScriptedServer::handle_connection(int connection) {
    std::string request;
    std::size_t wanted = std::string::npos;  // whole request length, once the head is in
    char buffer[65536];
    while (!stopping_ && request.size() != wanted) {
        if (!readable(connection)) continue;
        const ssize_t count = ::read(connection, buffer, sizeof buffer);
        if (count <= 0) return false;
        request.append(buffer, static_cast<std::size_t>(count));
        const auto head_end = request.find("\r\n\r\n");
        if (head_end != std::string::npos && wanted == std::string::npos) {
            std::size_t body_length = 0;
            const auto header = request.find("Content-Length: ");
            if (header != std::string::npos && header < head_end) body_length = std::stoul(request.substr(header + 16));
            wanted = head_end + 4 + body_length;
        }
    }
    if (stopping_) return false;
    std::optional<std::string> reply;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        reply = replies_[std::min(requests_.size(), replies_.size()) - 1];
    }
    if (!reply) {
        // Hangs without answering until the client gives up or the test ends.
        while (!stopping_)
            if (readable(connection) && ::read(connection, buffer, sizeof buffer) <= 0) break;
        return false;
    }
    std::size_t sent = 0;
    while (sent < reply->size()) {
        const ssize_t count = ::write(connection, reply->data() + sent, reply->size() - sent);
        if (count <= 0) return false;
        sent += static_cast<std::size_t>(count);
    }
    return true;
}

std::string http_reply(const std::string& status_line, const std::string& body) {
    return "HTTP/1.1 " + status_line + "\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

}  // namespace penmar::testing
