/*
 * Tests start-up: running work on a thread with a chosen stack size, setting up a list of
 * facilities in order, and the opener facility's page script. The list tests follow one pattern:
 * recording facilities write their names into a log the test owns, setup_all runs them against a
 * fake shell, and the log then shows which ones ran and in what order. The log is declared before
 * the list because the facilities keep a reference to it.
 */
#include "platform/context_thread.hpp"
#include "platform/fake_shell.hpp"
#include "platform/facility.hpp"
#include "platform/opener_facility.hpp"

#include <gtest/gtest.h>

#include <pthread.h>

#include <limits>
#include <stdexcept>

namespace {

using penmar::platform::ThreadFailure;

TEST(ContextThread, RunsTheWorkOnAnotherThreadWithAnEightMebibyteStack) {
    std::size_t stack_size = 0;
    pthread_t worker{};
    // The work writes to locals of this test by reference, and they are read below without a lock.
    // That only holds because the call returns after the work has ended.
    const auto done = penmar::platform::run_on_thread_with_stack(penmar::platform::context_thread_stack_bytes, [&] {
        worker = pthread_self();
        pthread_attr_t attributes;
        // Asks the running thread for its real attributes, so the size compared below is what the
        // thread got, not what was requested.
        pthread_getattr_np(pthread_self(), &attributes);
        pthread_attr_getstacksize(&attributes, &stack_size);
        pthread_attr_destroy(&attributes);
    });
    ASSERT_TRUE(done);
    EXPECT_EQ(penmar::platform::context_thread_stack_bytes, 8u * 1024 * 1024);
    EXPECT_EQ(stack_size, penmar::platform::context_thread_stack_bytes);
    EXPECT_FALSE(pthread_equal(worker, pthread_self()));
}

TEST(ContextThread, ReportsWorkThatFailedAndAThreadThatCouldNotStart) {
    const auto failed = penmar::platform::run_on_thread_with_stack(
        penmar::platform::context_thread_stack_bytes, [] { throw std::runtime_error("bad configuration"); });
    ASSERT_FALSE(failed);
    // An exception must not leave a thread's start function, so it comes back as a value, with its
    // what() text as the detail.
    EXPECT_EQ(failed.error().failure, ThreadFailure::work_failed);
    EXPECT_EQ(failed.error().detail, "bad configuration");

    bool ran = false;
    // On a 64-bit build this is about 2^62 times two bytes, a stack no address space can supply,
    // so creation fails before the work can run.
    const auto not_started = penmar::platform::run_on_thread_with_stack(
        std::numeric_limits<std::size_t>::max() / 2, [&] { ran = true; });
    ASSERT_FALSE(not_started);
    EXPECT_EQ(not_started.error().failure, ThreadFailure::not_created);
    EXPECT_FALSE(not_started.error().detail.empty());
    EXPECT_FALSE(ran);
}

// A facility that records its set-up in a shared log.
class RecordingFacility final : public penmar::platform::Facility {
public:
    RecordingFacility(std::string name, std::vector<std::string>& log, std::string error = "")
        : name_(std::move(name)), log_(log), error_(std::move(error)) {}
    std::string_view name() const override { return name_; }
    std::vector<std::string> page_scripts() const override { return {"script of " + name_}; }
    std::expected<penmar::platform::SetupOutcome, std::string> setup(penmar::platform::Shell&) override {
        // Logged before the outcome is chosen, so a facility that fails or ends the start still
        // appears in the log.
        log_.push_back(name_);
        // The text "end" selects the end_process outcome instead of an error. An empty text means
        // carry on, and anything else is returned as the error.
        if (error_ == "end") return penmar::platform::SetupOutcome::end_process;
        if (!error_.empty()) return std::unexpected(error_);
        return penmar::platform::SetupOutcome::carry_on;
    }

private:
    std::string name_;
    std::vector<std::string>& log_;
    std::string error_;
};

TEST(FacilityList, SetsUpInOrderAndStopsAtTheFirstError) {
    std::vector<std::string> log;
    penmar::platform::FacilityList facilities;
    facilities.add(std::make_unique<RecordingFacility>("opener", log));
    facilities.add(std::make_unique<RecordingFacility>("single-instance", log, "another instance runs"));
    facilities.add(std::make_unique<RecordingFacility>("deep-link", log));

    penmar::testing::FakeShell shell;
    const auto ready = facilities.setup_all(shell);
    ASSERT_FALSE(ready);
    // The list puts the facility's name and a colon before the facility's own error text.
    EXPECT_EQ(ready.error(), "single-instance: another instance runs");
    EXPECT_EQ(log, (std::vector<std::string>{"opener", "single-instance"}));
    // Page scripts do not depend on set-up: "deep-link" was not reached, yet its script is in the
    // list.
    EXPECT_EQ(facilities.page_scripts(),
              (std::vector<std::string>{"script of opener", "script of single-instance", "script of deep-link"}));
}

TEST(FacilityList, AFacilityThatHandsTheStartOverEndsTheSetUpThere) {
    std::vector<std::string> log;
    penmar::platform::FacilityList facilities;
    facilities.add(std::make_unique<RecordingFacility>("opener", log));
    facilities.add(std::make_unique<RecordingFacility>("single-instance", log, "end"));
    facilities.add(std::make_unique<RecordingFacility>("deep-link", log));

    penmar::testing::FakeShell shell;
    const auto ready = facilities.setup_all(shell);
    // Ending the process is a successful result, not an error, so a caller has to look at the
    // value as well.
    ASSERT_TRUE(ready);
    EXPECT_EQ(*ready, penmar::platform::SetupOutcome::end_process);
    EXPECT_EQ(log, (std::vector<std::string>{"opener", "single-instance"}));
}

TEST(FacilityList, ANameAddedAgainReplacesTheEarlierFacility) {
    std::vector<std::string> log;
    penmar::platform::FacilityList facilities;
    // This one would fail set-up, so setup_all can succeed below only if it was really dropped.
    facilities.add(std::make_unique<RecordingFacility>("opener", log, "the first opener"));
    facilities.add(std::make_unique<RecordingFacility>("process", log));
    facilities.add(std::make_unique<RecordingFacility>("opener", log));

    penmar::testing::FakeShell shell;
    ASSERT_TRUE(facilities.setup_all(shell));
    // The replacement takes the place of its own adding, not the earlier one's: opener, process,
    // opener runs as process, opener.
    EXPECT_EQ(log, (std::vector<std::string>{"process", "opener"}));
    EXPECT_EQ(facilities.facilities().size(), 2u);
}

TEST(OpenerFacility, AddsTheLinkClickScript) {
    const penmar::platform::OpenerFacility opener;
    EXPECT_EQ(opener.name(), "opener");
    const auto scripts = opener.page_scripts();
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_NE(scripts[0].find("plugin:opener|open_url"), std::string::npos);
}

}  // namespace
