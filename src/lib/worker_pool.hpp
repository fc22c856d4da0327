// A pool of threads that run what is posted to it, whose threads are made one by one. When memory
// runs out, as many as can be made serve: a pool that asio makes itself throws when one of its
// threads cannot be made, and then waits for ever for the ones it did make.
#pragma once

#include <asio/thread_pool.hpp>

#include <cstddef>
#include <thread>
#include <vector>

namespace penmar {

class WorkerPool {
public:
    // Starts up to `threads` threads; throws when not even one can be made.
    explicit WorkerPool(std::size_t threads);
    // Stops: what was posted and has not run is dropped, and the threads end.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    asio::thread_pool& pool() { return pool_; }
    asio::thread_pool::executor_type executor() { return pool_.get_executor(); }
    std::size_t size() const { return threads_.size(); }

private:
    void stop() noexcept;

    asio::thread_pool pool_{0};
    std::vector<std::thread> threads_;
};

}  // namespace penmar
