#include "chroma/scripted_server.hpp"

namespace penmar::testing {

ScriptedServer::ScriptedServer(std::vector<std::optional<std::string>> replies)
    : replies_(std::move(replies)), server_([this](HttpExchange& exchange) { answer(exchange); }) {}

std::vector<std::string> ScriptedServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void ScriptedServer::answer(HttpExchange& exchange) {
    std::optional<std::string> reply;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(exchange.request);
        reply = replies_[std::min(requests_.size(), replies_.size()) - 1];
    }
    // Without a reply the connection hangs until the client gives up or the test ends.
    if (reply) exchange.write(*reply);
    else exchange.hold();
}

}  // namespace penmar::testing
