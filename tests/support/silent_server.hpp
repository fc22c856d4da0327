// A loopback server that accepts every connection, reads whatever arrives and never answers: the
// vector database as a writer meets it when its process hangs. It counts the connections it was
// given and the ones the client closed again.
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace penmar::testing {

class SilentServer {
public:
    SilentServer();
    ~SilentServer();  // closes every connection still open
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    std::string url() const;  // "http://127.0.0.1:<port>"
    std::size_t accepted() const { return accepted_; }
    std::size_t closed_by_client() const { return closed_by_client_; }

    // Polls `count()` until it reaches `wanted`; false when `limit` passed first.
    template <typename Count>
    static bool wait_until_reaches(Count count, std::size_t wanted, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (count() < wanted) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

private:
    void serve();

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<std::size_t> accepted_{0};
    std::atomic<std::size_t> closed_by_client_{0};
    std::thread thread_;
};

}  // namespace penmar::testing
