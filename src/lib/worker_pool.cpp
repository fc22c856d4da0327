#include "lib/worker_pool.hpp"

#include <exception>
#include <system_error>

namespace penmar {

WorkerPool::WorkerPool(std::size_t threads) {
    try {
        threads_.reserve(threads);
        while (threads_.size() < threads) threads_.emplace_back([this] { pool_.attach(); });
    } catch (const std::exception&) {
        if (threads_.empty()) {
            stop();
            throw;
        }
    }
}

WorkerPool::~WorkerPool() { stop(); }

void WorkerPool::stop() noexcept {
    pool_.stop();
    for (auto& thread : threads_)
        if (thread.joinable()) thread.join();
}

}  // namespace penmar
