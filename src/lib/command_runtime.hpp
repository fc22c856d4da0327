// The worker threads that run commands, and the per-project lanes that keep file commands in order.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace penmar {

// Runs `task` after every earlier task of the same lane, one at a time, in the order posted.
void post_to_project_lane(const std::string& project_id, std::function<void()> task);

// Runs `task` on the threads kept for vector-database work, apart from the file lanes.
void post_to_database_workers(std::function<void()> task);

// Runs `task` on the file workers with no ordering (calls without a usable project id).
void post_to_file_workers(std::function<void()> task);

void wait_for_idle_workers();

// As above for at most `limit`; false when tasks are still running then.
bool wait_for_idle_workers_for(std::chrono::milliseconds limit);

}  // namespace penmar
