/*
 * Attaches threads made here to an asio pool that starts with none. The constructors and
 * `make_missing_threads` share `make_threads`, which returns a failure instead of throwing it, so
 * each caller decides whether it matters.
 */
#include "lib/worker_pool.hpp"

#include <exception>

namespace penmar {

WorkerPool::WorkerPool(std::size_t threads) : wanted_(threads) {
    if (const std::exception_ptr failure = make_threads(); failure && threads_.empty()) {
        // The destructor does not run when a constructor throws, so the pool is stopped here.
        stop();
        std::rethrow_exception(failure);
    }
}

WorkerPool::WorkerPool(std::size_t threads, AsManyAsCanBeMade) : wanted_(threads) { make_threads(); }

WorkerPool::~WorkerPool() { stop(); }

void WorkerPool::make_missing_threads() {
    // Needs no lock: `made_` only grows, so once it reaches `wanted_` nothing is missing.
    if (made_.load() >= wanted_) return;
    std::lock_guard lock(mutex_);
    if (const std::exception_ptr failure = make_threads(); failure && threads_.empty()) std::rethrow_exception(failure);
}

std::exception_ptr WorkerPool::make_threads() noexcept {
    if (stopped_) return nullptr;
    try {
        // With the room reserved, adding a thread cannot fail on moving the ones already running.
        threads_.reserve(wanted_);
        while (threads_.size() < wanted_) {
            threads_.emplace_back([this] { pool_.attach(); });
            made_ = threads_.size();
        }
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

void WorkerPool::stop() noexcept {
    pool_.stop();
    // Joined outside the lock: a task that ends meanwhile may still post and look for threads.
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        // Set under the lock, so a later `make_threads` adds no thread that nobody would join.
        stopped_ = true;
        threads.swap(threads_);
    }
    for (auto& thread : threads)
        if (thread.joinable()) thread.join();
}

}  // namespace penmar
