/*
 * Accepts connections and never answers, all on one thread that polls the listener and the open
 * connections together. That thread alone touches the list of descriptors; the test sees only the
 * atomic counters.
 */
#include "support/silent_server.hpp"

#include "support/loopback_listener.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

namespace penmar::testing {

SilentServer::SilentServer() {
    listener_ = listen_on_loopback(port_);
    thread_ = std::thread([this] { serve(); });
}

SilentServer::~SilentServer() {
    stopping_ = true;
    thread_.join();
    ::close(listener_);
}

std::string SilentServer::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void SilentServer::serve() {
    // Entry 0 is always the listener; the connections follow from 1.
    std::vector<pollfd> watched{{listener_, POLLIN, 0}};
    char buffer[65536];
    while (!stopping_) {
        // The 20 ms limit lets the loop notice the stop flag when nothing arrives.
        if (::poll(watched.data(), watched.size(), 20) <= 0) continue;
        // Runs backwards so that erasing an entry moves only those already handled: with three
        // entries it visits 2, then 1, and never the listener.
        for (std::size_t i = watched.size(); i-- > 1;) {
            if (!watched[i].revents) continue;
            // Requests are read and dropped; only the end of a connection matters.
            if (::read(watched[i].fd, buffer, sizeof buffer) > 0) continue;
            ::close(watched[i].fd);
            watched.erase(watched.begin() + static_cast<std::ptrdiff_t>(i));
            ++closed_by_client_;
        }
        if (watched[0].revents & POLLIN) {
            const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection >= 0) {
                watched.push_back({connection, POLLIN, 0});
                ++accepted_;
            }
        }
    }
    // These were still open at the stop, so they do not count as closed by the client.
    for (std::size_t i = 1; i < watched.size(); ++i) ::close(watched[i].fd);
}

}  // namespace penmar::testing
