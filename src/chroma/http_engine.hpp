// The HTTP transfers of one execution context (the command runtime's database workers), all driven
// by one thread with libcurl's multi interface. A request that waits on a silent server holds a
// socket and a little memory, never a thread, so however many wait, a health check or a prompt
// builder never queues behind them.
#pragma once

#include "chroma/http_client.hpp"

#include <asio/execution_context.hpp>

#include <functional>
#include <memory>

namespace penmar::chroma {

using HttpCompletion = std::move_only_function<void(HttpOutcome)>;

class HttpEngine : public asio::execution_context::service {
public:
    using key_type = HttpEngine;
    static inline asio::execution_context::id id;

    explicit HttpEngine(asio::execution_context& context);
    ~HttpEngine() override;

    // Starts `request`; `done` runs once, on the engine's thread, with the answer or the transport
    // error text. A transfer that is abandoned destroys `done` without calling it.
    void start(HttpRequest request, HttpCompletion done);

    // Ends every transfer under way (closing its connection) without calling its completion, and
    // returns once that is done. Later requests start as usual.
    void abandon_transfers();

private:
    // The execution context is ending: every transfer is abandoned and the thread ends.
    void shutdown() override;

    struct State;
    std::unique_ptr<State> state_;
};

// Abandons the transfers of `context`'s engine, if it has one.
void abandon_http_transfers(asio::execution_context& context);

}  // namespace penmar::chroma
