// Handing work to another thread when memory may have run out. asio::post allocates, and when that
// fails the work it was given (a coroutine's resumption, an answer to read) is already gone with the
// exception, so the coroutine that waits for it would wait for ever. Here the work is kept until it
// is handed over, and runs on this thread when it cannot be.
#pragma once

#include <asio/post.hpp>

#include <memory>
#include <new>
#include <utility>

namespace penmar::chroma {

// Runs `work` on `executor`, or here when there is no memory to post it there. `work` must not throw.
template <typename Executor, typename Work>
void hand_over(const Executor& executor, Work work) noexcept {
    std::shared_ptr<Work> kept;
    try {
        kept = std::make_shared<Work>(std::move(work));
    } catch (const std::bad_alloc&) {
        work();  // nothing was moved out of it
        return;
    }
    try {
        asio::post(executor, [kept] { (*kept)(); });
        return;
    } catch (const std::bad_alloc&) {
    }
    (*kept)();
}

}  // namespace penmar::chroma
