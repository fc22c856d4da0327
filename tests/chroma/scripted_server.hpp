// A loopback HTTP server that answers with scripted raw bytes, for what the real database never
// does: odd reason phrases, answers that do not decode, a heartbeat that never answers.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace penmar::testing {

class ScriptedServer {
public:
    // The n-th request gets the n-th reply (the last one repeats); a reply of nullopt is never sent,
    // the connection just stays open. Every reply closes its connection.
    explicit ScriptedServer(std::vector<std::optional<std::string>> replies);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    std::string url() const;  // "http://127.0.0.1:<port>"
    // The raw bytes of every request received so far, head and body.
    std::vector<std::string> requests() const;

private:
    void serve();
    bool handle_connection(int connection);

    std::vector<std::optional<std::string>> replies_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

// A full HTTP/1.1 answer with the given status line text ("404 Not Found") and body.
std::string http_reply(const std::string& status_line, const std::string& body = "");

}  // namespace penmar::testing
