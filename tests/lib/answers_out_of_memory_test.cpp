// Every call gets exactly one answer when memory runs out, and the process goes on: where the call
// is started (its task, its lane, its coroutine), and where the answer is written out (a host's
// line, a message to the page) on the thread that ran the command or the coroutine that awaited
// the database. The allocations of a start (asio's aligned ones among them) are made to fail one
// after another, from the first on, until the start runs without meeting one.
#include "chroma/chroma_client.hpp"
#include "commands/projects/project_commands.hpp"
#include "commands/projects/project_folder.hpp"
#include "lib/dispatch.hpp"
#include "lib/files.hpp"
#include "support/allocation_watch.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace {

using namespace penmar;
using namespace std::chrono_literals;
using penmar::testing::FailingAllocation;
using penmar::testing::FailingNthAllocation;
using penmar::testing::TempHome;
using penmar::testing::WatchedAlignedAllocations;

// What a call's receiver was given, in order.
class Received {
public:
    // Taking an answer allocates nothing, so only the code under test meets a failing allocation.
    Received() { answers_.reserve(4); }

    // A receiver that keeps each answer; while `throws_left` lasts it throws instead of taking it,
    // as a receiver does that runs out of memory while it writes the answer out.
    std::function<void(CommandAnswer)> receiver(int throws_left = 0) {
        throws_left_ = throws_left;
        return [this](CommandAnswer answer) {
            std::lock_guard lock(mutex_);
            ++calls_;
            changed_.notify_all();
            if (throws_left_ > 0) {
                --throws_left_;
                throw std::bad_alloc();
            }
            answers_.push_back(std::move(answer));
        };
    }

    // Waits until `count` answers were taken, at most 20 s.
    bool wait_for(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 20s, [&] { return answers_.size() >= count; });
    }

    std::size_t calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    std::vector<CommandAnswer> answers() {
        std::lock_guard lock(mutex_);
        return answers_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int throws_left_ = 0;
    std::size_t calls_ = 0;
    std::vector<CommandAnswer> answers_;
};

struct Case {
    const char* name;
    const char* command;
    ordered_json args;
};

// A file command without a project, one in a project's lane, and one that awaits the database
// (which nothing answers here: its request fails at once, as a request does when the server is down).
std::vector<Case> cases() {
    return {{"a file command", "list_projects", ordered_json::object()},
            {"a command in a project's lane", "load_chat_memory", {{"projectId", "lane"}}},
            {"a command that awaits the database", "check_chroma_health", ordered_json::object()}};
}

class AnswersOutOfMemory : public ::testing::Test {
protected:
    AnswersOutOfMemory() { chroma::set_command_server_url("http://127.0.0.1:1"); }

    static CommandCall call(const Case& c, std::function<void(CommandAnswer)> receiver) {
        return {c.command, ArgumentRecord::from_value(c.args), std::move(receiver)};
    }

    // False when the dispatcher refused the call or threw.
    static bool dispatch(CommandCall call) {
        try {
            return dispatch_command(std::move(call));
        } catch (...) {
            ADD_FAILURE() << "the dispatcher threw";
            return false;
        }
    }

    // Walks the allocations made on this thread to start `c`, failing each in turn, until the call
    // starts without meeting the failure; each time it must be answered exactly once.
    void fail_each_allocation(const Case& c) {
        SCOPED_TRACE(c.name);
        // The call's lane is made first: asio's strands cannot be made safely without memory (a
        // strand whose mutex cannot be made is torn down half-made), so the walk starts with it.
        Received first;
        ASSERT_TRUE(dispatch(call(c, first.receiver())));
        ASSERT_TRUE(first.wait_for(1));
        bool failed = true;
        std::size_t spared = 0;
        for (; failed && spared < 2000; ++spared) {
            Received received;
            CommandCall made = call(c, received.receiver());
            bool dispatched = false;
            {
                // asio's operations and coroutine frames, made with aligned_alloc, fail in turn too.
                const WatchedAlignedAllocations aligned_watched;
                FailingNthAllocation failing(spared);
                dispatched = dispatch(std::move(made));
                ASSERT_TRUE(received.wait_for(1)) << "no answer with allocation " << spared << " failing";
                failed = failing.failed();
            }
            ASSERT_TRUE(dispatched);
            ASSERT_TRUE(wait_for_idle_commands_for(20s)) << "allocation " << spared << " left the call running";
            EXPECT_EQ(received.calls(), 1u) << "with allocation " << spared << " failing";
        }
        EXPECT_FALSE(failed) << "the call still met a failing allocation after " << spared;
        // And the process goes on as before.
        Received after;
        ASSERT_TRUE(dispatch(call(c, after.receiver())));
        ASSERT_TRUE(after.wait_for(1));
    }

    TempHome home_;
};

TEST_F(AnswersOutOfMemory, ACallThatCannotBeStartedIsAnsweredOnce) {
    for (const Case& c : cases()) fail_each_allocation(c);
}

TEST_F(AnswersOutOfMemory, AnAnswerThatCannotBeWrittenOutBecomesTheOutOfMemoryError) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        Received received;
        ASSERT_TRUE(dispatch(call(c, received.receiver(1))));
        ASSERT_TRUE(received.wait_for(1)) << "the call was not answered once its answer could not be written";
        ASSERT_TRUE(wait_for_idle_commands_for(20s));
        EXPECT_EQ(received.calls(), 2u);
        EXPECT_EQ(received.answers(), std::vector<CommandAnswer>{std::unexpected(std::string(out_of_memory_text))});
        Received after;
        ASSERT_TRUE(dispatch(call(c, after.receiver())));
        ASSERT_TRUE(after.wait_for(1));
    }
}


// A wide answer (here one entry for each of 3,001 chapters) is taken apart without allocating once it
// is written out: freed the usual way, it would first ask for a block as large as its widest list
// (16 bytes for each entry), and a destructor that gets none ends the process. That block is the one
// allocation made to fail.
TEST_F(AnswersOutOfMemory, AWideAnswerIsTornDownWithoutAllocating) {
    constexpr std::size_t chapters = 3001;
    const auto created = create_project("Wide", "");
    ASSERT_TRUE(created) << created.error();
    const std::string project = created->at("id");
    ordered_json listed = ordered_json::array();
    const auto folder = chapters_path(project);
    ASSERT_TRUE(folder) << folder.error();
    const std::string document =
        R"({"root":{"children":[{"children":[{"text":"A line.","type":"text","version":1}],"type":"paragraph","version":1}],"type":"root","version":1}})";
    for (std::size_t i = 0; i < chapters; ++i) {
        const std::string id = "c" + std::to_string(i);
        listed.push_back({{"id", id}, {"title", "Chapter"}});
        std::ofstream(*folder / (id + ".lexical")) << document;
    }
    ordered_json meta = *created;
    meta["chapters"] = listed;
    const auto meta_file = meta_path(project);
    ASSERT_TRUE(meta_file) << meta_file.error();
    ASSERT_TRUE(write_file_atomically(*meta_file, meta.dump()));

    Received received;
    {
        const FailingAllocation teardown_block(chapters * sizeof(ordered_json));
        ASSERT_TRUE(dispatch({"load_all_chapters", ArgumentRecord::from_value({{"projectId", project}}), received.receiver()}));
        ASSERT_TRUE(received.wait_for(1));
        ASSERT_TRUE(wait_for_idle_commands_for(20s));
    }
    const auto answers = received.answers();
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_TRUE(answers[0]) << answers[0].error();
    const auto answer = parse_json(*answers[0]);
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->value.size(), chapters);
    EXPECT_EQ(answer->value.back().at("text"), "A line.");
}

}  // namespace
