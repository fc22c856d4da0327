// A loopback HTTP server that answers with scripted raw bytes, for what the real database never
// does: odd reason phrases, answers that do not decode, a heartbeat that never answers.
#pragma once

#include "support/loopback_http_server.hpp"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace penmar::testing {

class ScriptedServer {
public:
    // The n-th request gets the n-th reply (the last one repeats); a reply of nullopt is never sent,
    // the connection just stays open. Every reply closes its connection.
    explicit ScriptedServer(std::vector<std::optional<std::string>> replies);

    std::string url() const { return server_.url(); }
    // The raw bytes of every request received so far, head and body.
    std::vector<std::string> requests() const;

private:
    void answer(HttpExchange& exchange);

    std::vector<std::optional<std::string>> replies_;
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    // Last, so that it stops before what its handler uses goes.
    LoopbackHttpServer server_;
};

}  // namespace penmar::testing
