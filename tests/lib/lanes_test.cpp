#include "lib/command_runtime.hpp"
#include "lib/dispatch.hpp"
#include "lib/files.hpp"
#include "support/allocation_watch.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(ProjectLanes, RunOneProjectsTasksInArrivalOrderAndTheLastWriteWins) {
    penmar::testing::TempHome home;
    const auto file = home.path() / "chapter.lexical";
    std::mutex mutex;
    std::vector<int> order;
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    std::mt19937 random{42};
    for (int i = 0; i < 20; ++i) {
        const int pause_us = static_cast<int>(random() % 2000);
        penmar::post_to_project_lane("project-a", [&, i, pause_us] {
            if (running.fetch_add(1) != 0) overlapped = true;
            std::this_thread::sleep_for(std::chrono::microseconds(pause_us));
            ASSERT_TRUE(penmar::write_file_atomically(file, "content " + std::to_string(i)));
            {
                std::lock_guard lock(mutex);
                order.push_back(i);
            }
            running.fetch_sub(1);
        });
    }
    penmar::wait_for_idle_workers();
    std::vector<int> expected(20);
    for (int i = 0; i < 20; ++i) expected[i] = i;
    EXPECT_EQ(order, expected);
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(*penmar::read_text_file(file), "content 19");
}

TEST(ProjectLanes, DifferentProjectsDoNotWaitForEachOther) {
    std::promise<void> second_ran;
    auto second = second_ran.get_future();
    std::atomic<bool> first_saw_second{false};
    penmar::post_to_project_lane("slow-project", [&] {
        // Finishes only once the other project's task has run beside it.
        first_saw_second = second.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    });
    penmar::post_to_project_lane("other-project", [&] { second_ran.set_value(); });
    penmar::wait_for_idle_workers();
    EXPECT_TRUE(first_saw_second);
}

TEST(ProjectLanes, DatabaseWorkDoesNotHoldUpFileWork) {
    std::promise<void> file_work_done;
    std::shared_future<void> done = file_work_done.get_future().share();
    std::atomic<int> timed_out{0};
    for (int i = 0; i < 64; ++i)
        penmar::post_to_database_workers([&] {
            if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready) ++timed_out;
        });
    penmar::post_to_project_lane("project-b", [&] { file_work_done.set_value(); });
    penmar::wait_for_idle_workers();
    EXPECT_EQ(timed_out, 0);
}

// Each project id asked for gets a lane while it has tasks; one that no task uses any more is
// given back, so a stream of calls with new project ids (real or not) leaves nothing behind.
TEST(ProjectLanes, ALaneIsHeldWhileItsProjectHasTasksAndGivenBackAfter) {
    penmar::testing::TempHome home;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    penmar::post_to_project_lane("project:held", [released] { released.wait_for(std::chrono::seconds(20)); });
    std::atomic<bool> ran_behind{false};
    penmar::post_to_project_lane("project:held", [&] { ran_behind = true; });

    constexpr std::size_t calls = 500;
    auto answered = std::make_shared<std::atomic<std::size_t>>(0);
    for (std::size_t i = 0; i < calls; ++i)
        ASSERT_TRUE(penmar::dispatch_command(
            {"load_chapter",
             penmar::ArgumentRecord::from_value({{"projectId", "lane-" + std::to_string(i)}, {"chapterId", "c"}}),
             [answered](penmar::CommandAnswer) { ++*answered; }}));
    // A call's answer goes out before its task ends, so the lanes are counted once every task but
    // the held project's has ended.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((*answered < calls || penmar::project_lane_count() > 1) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(answered->load(), calls);
    // Only the held project still has tasks, and its second one still waits behind the first.
    EXPECT_EQ(penmar::project_lane_count(), 1u);
    EXPECT_FALSE(ran_behind);

    release.set_value();
    penmar::wait_for_idle_workers();
    EXPECT_TRUE(ran_behind);
    EXPECT_EQ(penmar::project_lane_count(), 0u);
}

using penmar::testing::FailingNthAllocation;

// Posts `task` to `key`'s lane with allocation `spared` failing on this thread (and `before_failing`
// run just before it fails); true when the post threw for want of memory, which must be exactly when
// the allocation was met.
bool post_failing(const std::string& key, std::function<void()> task, std::size_t spared,
                  std::function<void()> before_failing = nullptr) {
    bool threw = false;
    FailingNthAllocation failing(spared, std::move(before_failing));
    try {
        penmar::post_to_project_lane(key, std::move(task));
    } catch (const std::bad_alloc&) {
        threw = true;
    }
    EXPECT_EQ(threw, failing.failed()) << "allocation " << spared;
    return threw;
}

// Posting a lane's runner (an operation asio allocates) is the last thing a project's first task
// needs memory for. When any of its allocations fails, that task fails and the lane is as if never
// asked for: the project's next task runs. When the runner itself cannot be posted, a task that
// joined the lane meanwhile runs too.
TEST(ProjectLanes, ALaneWhoseRunnerCouldNotBePostedRunsTheProjectsOtherTasks) {
    const penmar::testing::WatchedAlignedAllocations runner_posts_watched;
    std::size_t runner_post = 0;  // the last allocation that failed: the runner's post
    for (std::size_t spared = 0;; ++spared) {
        ASSERT_LT(spared, 100u) << "the post still met a failing allocation";
        const std::string key = "w" + std::to_string(spared);
        std::atomic<bool> first_ran{false};
        std::atomic<bool> next_ran{false};
        const bool threw = post_failing(key, [&] { first_ran = true; }, spared);
        penmar::post_to_project_lane(key, [&] { next_ran = true; });
        ASSERT_TRUE(penmar::wait_for_idle_workers_for(std::chrono::seconds(20))) << "allocation " << spared;
        EXPECT_NE(first_ran.load(), threw) << "allocation " << spared;
        EXPECT_TRUE(next_ran) << "the project's next task did not run after allocation " << spared << " failed";
        EXPECT_EQ(penmar::project_lane_count(), 0u);
        if (!threw) break;
        runner_post = spared;
    }

    const std::string key = "joined";
    std::atomic<bool> first_ran{false};
    std::atomic<bool> joined_ran{false};
    std::atomic<bool> next_ran{false};
    const bool threw = post_failing(key, [&] { first_ran = true; }, runner_post,
                                    [&] { penmar::post_to_project_lane(key, [&] { joined_ran = true; }); });
    EXPECT_TRUE(threw);
    penmar::post_to_project_lane(key, [&] { next_ran = true; });
    ASSERT_TRUE(penmar::wait_for_idle_workers_for(std::chrono::seconds(20)));
    EXPECT_FALSE(first_ran);
    EXPECT_TRUE(joined_ran) << "the task that joined the lane while its runner was posted never ran";
    EXPECT_TRUE(next_ran);
    EXPECT_EQ(penmar::project_lane_count(), 0u);
}

}  // namespace
