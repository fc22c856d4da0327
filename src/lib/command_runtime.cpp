#include "lib/command_runtime.hpp"

#include "chroma/http_engine.hpp"
#include "lib/memory_release.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>
#include <asio/thread_pool.hpp>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace penmar {
namespace {

// Tasks under way at once from which the workers' going idle hands free memory back to the system.
constexpr std::size_t burst_tasks = 1024;

std::size_t worker_count() { return std::max<std::size_t>(4, std::thread::hardware_concurrency()); }

class CommandRuntime {
public:
    CommandRuntime() : file_workers_(worker_count()), database_workers_(worker_count()) {}

    // The lanes go first, while the workers they run on are still there; a task still running as
    // the process ends finds its lane gone.
    ~CommandRuntime() {
        std::lock_guard lock(mutex_);
        lanes_.clear();
    }

    void post_to_lane(const std::string& key, std::function<void()> task) {
        std::unique_lock lock(mutex_);
        auto& lane = lanes_.try_emplace(key, asio::make_strand(file_workers_.get_executor())).first->second;
        ++lane.tasks;
        started_locked();
        const auto strand = lane.strand;
        lock.unlock();
        asio::post(strand, [this, key, task = std::move(task)] {
            task();
            leave_lane(key);
        });
    }

    std::size_t lane_count() {
        std::lock_guard lock(mutex_);
        return lanes_.size();
    }

    void post(asio::thread_pool& pool, std::function<void()> task) {
        started();
        asio::post(pool, counted(std::move(task)));
    }

    void spawn(asio::awaitable<void> task) {
        started();
        asio::co_spawn(database_workers_, counted(std::move(task), Finished(this)), asio::detached);
    }

    void wait_for_idle() {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] { return running_ == 0; });
    }

    bool wait_for_idle(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return idle_.wait_for(lock, limit, [this] { return running_ == 0; });
    }

    void drop_database_requests() { chroma::abandon_http_transfers(database_workers_); }

    asio::thread_pool& file_workers() { return file_workers_; }
    asio::thread_pool& database_workers() { return database_workers_; }

private:
    // Counts a coroutine as finished when its frame goes, whether it ran to its end or was destroyed
    // while it waited.
    class Finished {
    public:
        explicit Finished(CommandRuntime* runtime) : runtime_(runtime) {}
        Finished(Finished&& other) noexcept : runtime_(std::exchange(other.runtime_, nullptr)) {}
        Finished& operator=(Finished&&) = delete;
        ~Finished() {
            if (runtime_) runtime_->finished();
        }

    private:
        CommandRuntime* runtime_;
    };

    void started() {
        std::lock_guard lock(mutex_);
        started_locked();
    }

    void started_locked() { most_running_ = std::max(most_running_, ++running_); }

    void finished() {
        std::unique_lock lock(mutex_);
        finished_locked(lock);
    }

    // Once the last task of a burst of calls has run, what their queues and arguments held goes
    // back to the system: freed in many small blocks, it stays in the heap otherwise, as large as
    // the burst was at its peak.
    void finished_locked(std::unique_lock<std::mutex>& lock) {
        if (--running_ != 0) return;
        idle_.notify_all();
        const bool after_burst = most_running_ >= burst_tasks;
        most_running_ = 0;
        lock.unlock();
        if (after_burst) give_back_free_memory();
    }

    // A lane whose last task has run is given back: the next task of its project makes a new one,
    // which orders it behind nothing, as nothing of that project is left to run.
    void leave_lane(const std::string& key) {
        std::unique_lock lock(mutex_);
        const auto lane = lanes_.find(key);
        if (lane != lanes_.end() && --lane->second.tasks == 0) lanes_.erase(lane);
        finished_locked(lock);
    }

    std::function<void()> counted(std::function<void()> task) {
        return [this, task = std::move(task)] {
            task();
            finished();
        };
    }

    static asio::awaitable<void> counted(asio::awaitable<void> task, Finished finished) {
        (void)finished;
        co_await std::move(task);
    }

    // Declared first so that they outlive the workers: a coroutine destroyed while its pool ends
    // still reports to them.
    std::mutex mutex_;
    std::condition_variable idle_;
    std::size_t running_ = 0;
    std::size_t most_running_ = 0;  // since the workers were last idle
    asio::thread_pool file_workers_;
    // Ends before the file workers: its HTTP engine belongs to it, so ending it abandons the requests
    // still waiting for their server and destroys the coroutines that await them.
    asio::thread_pool database_workers_;
    // A lane's strand and the number of its tasks posted and not yet run to their end.
    struct Lane {
        asio::strand<asio::thread_pool::executor_type> strand;
        std::size_t tasks = 0;
    };
    // One lane per project id that has tasks to run; a lane goes once its last task has run, so
    // what the map holds follows the requests under way, not every project id ever asked for.
    std::map<std::string, Lane> lanes_;
};

CommandRuntime& runtime() {
    static CommandRuntime instance;
    return instance;
}

}  // namespace

void post_to_project_lane(const std::string& project_id, std::function<void()> task) {
    runtime().post_to_lane(project_id, std::move(task));
}

void post_to_database_workers(std::function<void()> task) {
    runtime().post(runtime().database_workers(), std::move(task));
}

void spawn_on_database_workers(asio::awaitable<void> task) { runtime().spawn(std::move(task)); }

void post_to_file_workers(std::function<void()> task) { runtime().post(runtime().file_workers(), std::move(task)); }

std::size_t project_lane_count() { return runtime().lane_count(); }

void wait_for_idle_workers() { runtime().wait_for_idle(); }

bool wait_for_idle_workers_for(std::chrono::milliseconds limit) { return runtime().wait_for_idle(limit); }

void drop_database_requests() { runtime().drop_database_requests(); }

}  // namespace penmar
