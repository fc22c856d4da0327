#include "lib/command_runtime.hpp"

#include "chroma/http_engine.hpp"
#include "lib/worker_pool.hpp"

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

std::size_t worker_count() { return std::max<std::size_t>(4, std::thread::hardware_concurrency()); }

class CommandRuntime {
public:
    CommandRuntime() : file_workers_(worker_count()), database_workers_(worker_count()) {}

    void post_to_lane(const std::string& key, std::function<void()> task) {
        std::unique_lock lock(mutex_);
        // A strand is made only for a lane that has none yet: asio tears down a strand it could not
        // finish making (for want of memory) through pointers it has not set, so each one made is a
        // chance to crash when memory runs out.
        auto found = lanes_.find(key);
        if (found == lanes_.end()) found = lanes_.emplace(key, asio::make_strand(file_workers_.executor())).first;
        auto lane = found->second;
        ++running_;
        lock.unlock();
        post_counted(lane, std::move(task));
    }

    void post(asio::thread_pool& pool, std::function<void()> task) {
        started();
        post_counted(pool, std::move(task));
    }

    void spawn(asio::awaitable<void> task) {
        started();
        asio::co_spawn(database_workers_.pool(), counted(std::move(task), Finished(this)), asio::detached);
    }

    void wait_for_idle() {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] { return running_ == 0; });
    }

    bool wait_for_idle(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return idle_.wait_for(lock, limit, [this] { return running_ == 0; });
    }

    void drop_database_requests() { chroma::abandon_http_transfers(database_workers_.pool()); }

    asio::thread_pool& file_workers() { return file_workers_.pool(); }
    asio::thread_pool& database_workers() { return database_workers_.pool(); }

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
        ++running_;
    }

    void finished() {
        std::lock_guard lock(mutex_);
        if (--running_ == 0) idle_.notify_all();
    }

    // A task that could not be posted (for want of memory) never runs, so it is not counted as
    // running: the caller learns of the failure, and waiting for idle workers does not wait for it.
    template <typename Executor>
    void post_counted(Executor& executor, std::function<void()> task) {
        try {
            asio::post(executor, counted(std::move(task)));
        } catch (...) {
            finished();
            throw;
        }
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
    WorkerPool file_workers_;
    // Ends before the file workers: its HTTP engine belongs to it, so ending it abandons the requests
    // still waiting for their server and destroys the coroutines that await them.
    WorkerPool database_workers_;
    // One strand per project id seen; a strand is a few words, and a writer has a handful of projects.
    std::map<std::string, asio::strand<asio::thread_pool::executor_type>> lanes_;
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

void wait_for_idle_workers() { runtime().wait_for_idle(); }

bool wait_for_idle_workers_for(std::chrono::milliseconds limit) { return runtime().wait_for_idle(limit); }

void drop_database_requests() { runtime().drop_database_requests(); }

}  // namespace penmar
