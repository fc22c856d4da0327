// Runs an awaited vector-database operation to its end, for tests that call the client directly.
#pragma once

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

namespace penmar::testing {

// Runs `operation` on this thread, in an execution context of its own (so with an HTTP engine of its
// own), and answers its result. The operation's arguments must live until this returns.
template <typename T>
T run_to_end(asio::awaitable<T> operation) {
    asio::io_context context;
    auto result = asio::co_spawn(context, std::move(operation), asio::use_future);
    context.run();
    return result.get();
}

}  // namespace penmar::testing
