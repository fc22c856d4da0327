// The worker threads that run commands, and the per-project lanes that keep file commands in order.
#pragma once

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <string>

namespace penmar {

// Runs `task` after every earlier task of the same lane, one at a time, in the order posted.
void post_to_project_lane(const std::string& project_id, std::function<void()> task);

// How many lanes are held: one for each project id that has a task posted and not yet run.
std::size_t project_lane_count();

// Runs `task` on the threads kept for the commands that touch no project file. Nothing there blocks,
// so a task posted here starts at once.
void post_to_database_workers(std::function<void()> task);

// Runs the coroutine `task` on those same threads. While it awaits a vector-database request it is
// suspended and holds no thread. What stops it from being handed to them (no memory, no thread) is
// thrown here; what stops a worker from starting it is given to `not_started` there, and `task` is
// then destroyed without having run.
void spawn_on_database_workers(asio::awaitable<void> task, std::function<void(std::exception_ptr)> not_started);

// Runs `task` on the file workers with no ordering (calls without a usable project id).
void post_to_file_workers(std::function<void()> task);

void wait_for_idle_workers();

// As above for at most `limit`; false when tasks are still running then.
bool wait_for_idle_workers_for(std::chrono::milliseconds limit);

// Ends the vector-database requests under way; the coroutines that await them are destroyed where
// they wait, without resuming. Requests made later are sent as usual.
void drop_database_requests();

}  // namespace penmar
