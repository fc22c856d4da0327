// Where the answers of the vector database are parsed: two threads of their own, beside the
// execution context whose coroutines await the answers. Parsing a long answer takes a while; done
// on the command runtime's database workers it kept the health check and the prompt builder
// waiting behind it, and with every worker parsing at once, their memory added up. Here at most two
// answers are parsed at a time, and the workers stay free.
#pragma once

#include "chroma/hand_over.hpp"
#include "lib/worker_pool.hpp"

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/execution/context.hpp>
#include <asio/execution/outstanding_work.hpp>
#include <asio/execution_context.hpp>
#include <asio/post.hpp>
#include <asio/prefer.hpp>
#include <asio/query.hpp>
#include <asio/this_coro.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

namespace penmar::chroma {

inline constexpr std::size_t answer_reader_threads = 2;

class AnswerReaders : public asio::execution_context::service {
public:
    using key_type = AnswerReaders;
    static inline asio::execution_context::id id;

    explicit AnswerReaders(asio::execution_context& context);
    ~AnswerReaders() override;

    asio::thread_pool::executor_type executor() { return threads_->executor(); }

private:
    // The execution context is ending: answers not yet read are dropped with the coroutines that
    // await them, and the threads end.
    void shutdown() override;

    std::unique_ptr<WorkerPool> threads_;
};

// Runs `read` on the answer readers of the awaiting coroutine's execution context and resumes the
// coroutine on its own executor with what `read` answered. What `read` throws is thrown in the
// coroutine, where its command answers it as its error: nothing thrown on a reader ends the process.
template <typename Result, typename Read>
asio::awaitable<Result> read_on_answer_readers(Read read) {
    // The readers, and their threads, are made by the first answer, here, where a failure to make
    // them is thrown in the coroutine; inside the awaited operation's start below it would end the
    // process.
    auto& readers = asio::use_service<AnswerReaders>(asio::query(co_await asio::this_coro::executor, asio::execution::context));
    auto initiation = [&readers](auto handler, Read reading) {
        const auto executor = asio::get_associated_executor(handler);
        // Counted as work under way, so a context that runs until its work is done waits for it.
        auto busy = asio::prefer(executor, asio::execution::outstanding_work.tracked);
        // Without memory to hand the answer to the readers, or the result back, each step runs on
        // the thread at hand rather than leaving the coroutine without its answer.
        hand_over(readers.executor(), [handler = std::move(handler), busy, reading = std::move(reading)]() mutable {
            std::exception_ptr failure;
            Result result{};
            try {
                result = reading();
            } catch (...) {
                failure = std::current_exception();
            }
            hand_over(busy, [handler = std::move(handler), failure, result = std::move(result)]() mutable {
                std::move(handler)(failure, std::move(result));
            });
        });
    };
    co_return co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(std::exception_ptr, Result)>(
        std::move(initiation), asio::use_awaitable, std::move(read));
}

}  // namespace penmar::chroma
