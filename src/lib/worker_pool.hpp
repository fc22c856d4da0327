// A pool of threads that run what is posted to it, whose threads are made one by one. When threads
// cannot be made (memory runs out, or the user's limit on threads is reached), as many as can be made
// serve: a pool that asio makes itself throws when one of its threads cannot be made, and then waits
// for ever for the ones it did make.
#pragma once

#include <asio/thread_pool.hpp>

#include <atomic>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

namespace penmar {

class WorkerPool {
public:
    // Starts up to `threads` threads; throws when not even one can be made.
    explicit WorkerPool(std::size_t threads);
    // Starts up to `threads` threads, none at all if none can be made; `make_missing_threads` makes
    // the rest later.
    struct AsManyAsCanBeMade {};
    WorkerPool(std::size_t threads, AsManyAsCanBeMade);
    // Stops: what was posted and has not run is dropped, and the threads end.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Makes the threads still missing, one by one, until the pool has as many as it was asked for
    // or one cannot be made. Throws the failure to make one only when the pool is still without any
    // thread: what is posted to it then would never run.
    void make_missing_threads();

    asio::thread_pool& pool() { return pool_; }
    asio::thread_pool::executor_type executor() { return pool_.get_executor(); }
    std::size_t size() const { return made_.load(); }

private:
    // Makes threads until there are `wanted_`; answers the failure that stopped it, if any.
    std::exception_ptr make_threads() noexcept;
    void stop() noexcept;

    asio::thread_pool pool_{0};
    const std::size_t wanted_;
    std::mutex mutex_;  // over `threads_` and `stopped_`
    std::vector<std::thread> threads_;
    bool stopped_ = false;
    std::atomic<std::size_t> made_{0};
};

}  // namespace penmar
