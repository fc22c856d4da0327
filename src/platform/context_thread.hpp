// Runs a piece of start-up work on a thread of its own with a large stack while the caller waits.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>

namespace penmar::platform {

inline constexpr std::size_t context_thread_stack_bytes = 8 * 1024 * 1024;

enum class ThreadFailure { not_created, work_failed };

struct ThreadError {
    ThreadFailure failure;
    std::string detail;  // the system's error text, or what the work threw
};

// Starts `work` on a new thread whose stack is reserved at `stack_bytes`, waits for it without a
// time limit and returns once it ended. An exception thrown by `work` is caught on that thread and
// reported as `work_failed`.
std::expected<void, ThreadError> run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& work);

}  // namespace penmar::platform
