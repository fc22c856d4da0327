#include "lib/command_runtime.hpp"

#include "chroma/http_engine.hpp"
#include "lib/memory_release.hpp"
#include "lib/worker_pool.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/detail/executor_function.hpp>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace penmar {
namespace {

// Tasks under way at once from which the workers' going idle hands free memory back to the system.
constexpr std::size_t burst_tasks = 1024;

std::size_t worker_count() { return std::max<std::size_t>(4, std::thread::hardware_concurrency()); }

class CommandRuntime {
public:
    // The workers start with the threads that can be made, the file workers first: under a limit on
    // threads the file commands run on what there is, and the database commands answer that they
    // have no thread until one can be made.
    CommandRuntime()
        : file_workers_(worker_count(), WorkerPool::AsManyAsCanBeMade{}),
          database_workers_(worker_count(), WorkerPool::AsManyAsCanBeMade{}) {}

    // A project's lane: its tasks run one after another, in the order they were posted. The first
    // task of an idle lane posts a runner, which takes the lane's tasks in turn until none is left;
    // the lane then goes, so what the lanes hold follows the requests under way, not every project
    // id ever asked for. (An asio strand would do the ordering, but a lane is made for each burst of
    // a project's calls, and asio cannot take back a strand it failed to make for want of memory.)
    void post_to_lane(const std::string& key, std::function<void()> task) {
        need_threads(file_workers_);
        std::unique_lock lock(mutex_);
        const auto [lane, made] = lanes_.try_emplace(key);
        try {
            lane->second.push_back(std::move(task));
        } catch (...) {
            if (made) lanes_.erase(lane);
            throw;
        }
        started_locked();
        if (!made) return;  // the lane's runner takes it in turn
        lock.unlock();
        try {
            asio::post(file_workers_.executor(), [this, key] { run_lane(key); });
        } catch (...) {
            // No runner: this call fails, and the tasks of other calls that joined the lane
            // meanwhile run here rather than never.
            lock.lock();
            lane->second.pop_front();
            const bool others = !lane->second.empty();
            if (!others) lanes_.erase(lane);
            const bool burst = task_ended_locked();
            lock.unlock();
            if (burst) give_back_free_memory();
            if (others) run_lane(key);
            throw;
        }
    }

    std::size_t lane_count() {
        std::lock_guard lock(mutex_);
        return lanes_.size();
    }

    void post(WorkerPool& workers, std::function<void()> task) {
        need_threads(workers);
        started();
        post_counted(workers.pool(), std::move(task));
    }

    // asio starts a coroutine from within a noexcept function: it hands the coroutine to its
    // executor there, and an allocation that fails on the way ends the process. So the coroutine is
    // not started from the caller's thread, where that hand-over allocates an operation each time.
    // A plain task takes it to a worker first (its allocations fail here, as any post's do), and the
    // worker starts it in place: the hand-over then runs it at once, and the one block it still
    // allocates is taken, where a failure can be reported, and kept for it in the thread's cache.
    void spawn(asio::awaitable<void> task, std::function<void(std::exception_ptr)> not_started) {
        auto held = std::make_shared<asio::awaitable<void>>(std::move(task));
        post(database_workers_, [this, held, not_started = std::move(not_started)] {
            try {
                reserve_coroutine_hand_over();
                started();
                asio::co_spawn(database_workers_.pool(), counted(std::move(*held), Finished(this)), asio::detached);
            } catch (...) {
                not_started(std::current_exception());
            }
        });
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

    WorkerPool& file_workers() { return file_workers_; }
    WorkerPool& database_workers() { return database_workers_; }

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

    // Makes the threads `workers` still lacks. A task posted to workers without any thread would
    // never run: the call fails instead, with its reason, and the next one tries again.
    static void need_threads(WorkerPool& workers) {
        try {
            workers.make_missing_threads();
        } catch (const std::system_error& error) {
            throw std::system_error(error.code(), "no worker thread could be started");
        }
    }

    void started() {
        std::lock_guard lock(mutex_);
        started_locked();
    }

    void started_locked() { most_running_ = std::max(most_running_, ++running_); }

    void finished() {
        std::unique_lock lock(mutex_);
        const bool burst = task_ended_locked();
        lock.unlock();
        if (burst) give_back_free_memory();
    }

    // Counts a task as ended. True when it was the last of a burst of calls: what their queues and
    // arguments held then goes back to the system (outside the lock), as freed in many small blocks
    // it would stay in the heap, as large as the burst was at its peak.
    bool task_ended_locked() {
        if (--running_ != 0) return false;
        idle_.notify_all();
        const bool after_burst = most_running_ >= burst_tasks;
        most_running_ = 0;
        return after_burst;
    }

    // Runs the lane's tasks in turn until none is left, then gives the lane back.
    void run_lane(const std::string& key) {
        std::unique_lock lock(mutex_);
        for (;;) {
            const auto lane = lanes_.find(key);
            if (lane == lanes_.end()) return;
            if (lane->second.empty()) {
                lanes_.erase(lane);
                return;
            }
            std::function<void()> task = std::move(lane->second.front());
            lane->second.pop_front();
            lock.unlock();
            task();
            task = nullptr;  // what the task held goes before it counts as ended
            lock.lock();
            if (task_ended_locked()) {
                // The last task under way anywhere: this lane is empty too.
                lanes_.erase(key);
                lock.unlock();
                give_back_free_memory();
                return;
            }
        }
    }

    // The function asio wraps to hand a just-started coroutine to its executor (an any_io_executor),
    // and a stand-in of the same size and alignment: wrapping one allocates, from the thread's cache,
    // the block the other will need, and giving it back right away leaves it there. Nothing on the
    // way from here to the hand-over takes such a block.
    using CoroutineHandOver = asio::detail::binder0<asio::detail::awaitable_handler<asio::any_io_executor>>;
    struct HandOverSized {
        alignas(CoroutineHandOver) unsigned char bytes[sizeof(CoroutineHandOver)];
        void operator()() {}
    };

    static void reserve_coroutine_hand_over() {
        const asio::detail::executor_function reserved(HandOverSized{}, std::allocator<void>());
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
    std::size_t most_running_ = 0;  // since the workers were last idle
    // The tasks of each project that has tasks under way, not yet begun, in order. They outlive the
    // workers too: a runner still at work as the process ends comes back to its lane.
    std::map<std::string, std::deque<std::function<void()>>> lanes_;
    WorkerPool file_workers_;
    // Ends before the file workers: its HTTP engine belongs to it, so ending it abandons the requests
    // still waiting for their server and destroys the coroutines that await them.
    WorkerPool database_workers_;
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

void spawn_on_database_workers(asio::awaitable<void> task, std::function<void(std::exception_ptr)> not_started) {
    runtime().spawn(std::move(task), std::move(not_started));
}

void post_to_file_workers(std::function<void()> task) { runtime().post(runtime().file_workers(), std::move(task)); }

std::size_t project_lane_count() { return runtime().lane_count(); }

void wait_for_idle_workers() { runtime().wait_for_idle(); }

bool wait_for_idle_workers_for(std::chrono::milliseconds limit) { return runtime().wait_for_idle(limit); }

void drop_database_requests() { runtime().drop_database_requests(); }

}  // namespace penmar
