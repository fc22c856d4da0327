// Independent pieces of one command's work (the chapters of a book) done on a few threads at once.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace penmar {

// Calls `work(index)` once for every index below `count`, on this thread and up to
// `hardware_concurrency - 1` helpers, and returns when all are done. Each call must touch only what
// belongs to its index. The first exception stops further calls and is rethrown here.
template <typename Work>
void for_each_index_in_parallel(std::size_t count, Work&& work) {
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::mutex failure_mutex;
    auto run = [&] {
        try {
            for (std::size_t index; (index = next++) < count;) work(index);
        } catch (...) {
            std::lock_guard lock(failure_mutex);
            if (!failure) failure = std::current_exception();
            next = count;
        }
    };
    const std::size_t helpers =
        count < 2 ? 0 : std::min<std::size_t>(count, std::max(1u, std::thread::hardware_concurrency())) - 1;
    {
        std::vector<std::jthread> threads;
        try {
            for (std::size_t i = 0; i < helpers; ++i) threads.emplace_back(run);
        } catch (const std::system_error&) {
            // No thread to spare: this thread does the rest itself.
        }
        run();
    }
    if (failure) std::rethrow_exception(failure);
}

}  // namespace penmar
