// The HTTP transfers of one execution context (the command runtime's database workers), all driven
// by one thread with libcurl's multi interface. A request that waits on a silent server holds a
// socket and a little memory, never a thread, so however many wait, a health check or a prompt
// builder never queues behind them.
//
// Requests without a time-out may wait for ever, so they share a small pool of connections: beyond
// it they wait in memory, in the order they came, without a socket or a body, and the program's
// files keep their descriptors whatever the database does. A request with a time-out (the
// heartbeat) ends by itself and so goes out at once on a connection of its own, whatever waits.
// Bodies are made on two threads of the engine's beside it, so a long one holds no other transfer.
#pragma once

#include "chroma/http_client.hpp"

#include <asio/execution_context.hpp>

#include <cstddef>
#include <functional>
#include <memory>

namespace penmar::chroma {

using HttpCompletion = std::move_only_function<void(HttpOutcome)>;

// How many requests without a time-out are out at once. A local database answers one program no
// faster with more, and this keeps a hung one from taking more than a few descriptors.
inline constexpr std::size_t untimed_connection_limit = 16;

class HttpEngine : public asio::execution_context::service {
public:
    using key_type = HttpEngine;
    static inline asio::execution_context::id id;

    explicit HttpEngine(asio::execution_context& context);
    ~HttpEngine() override;

    // Starts `request`, or queues it while the pool is full; `done` runs once, on the engine's
    // thread, with the answer or the transport error text (or on this thread, when the request
    // cannot be taken for want of memory). A transfer that is abandoned destroys `done` without
    // calling it. `done` must not throw.
    void start(HttpRequest request, HttpCompletion done) noexcept;

    // Ends every transfer under way or queued (closing its connection) without calling its
    // completion, and returns once that is done. Later requests start as usual.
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
