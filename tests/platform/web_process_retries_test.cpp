/*
 * Plays scripted page lives against a fresh WebProcessRetries per case, on a clock that is just a
 * variable of the test, so days pass without waiting. Loads are only reported to the object; at an
 * ending it is asked whether to reload, and the answer is compared with the step's.
 */
#include "platform/web_process_retries.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace penmar::platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// One step of a page's life: the time passes to `at` (from the start), then the page finishes
// loading, or its web process ends and the decision is expected to be `reloads`.
struct Step {
    Clock::duration at;
    enum { loaded, ended } what;
    // Read only for ended steps; loaded ones leave it at the default.
    bool reloads = false;
};

TEST(WebProcessRetries, AnEndingSoonAfterAReloadIsTheLastAndAnyLaterOneReloadsAgain) {
    const auto window = web_process_retry_window;
    // The window runs from the load that follows a reload, not from the ending: with that load at
    // 1s, an ending at 1s + window - 1ms is refused and one at 1s + window reloads.
    const std::vector<std::pair<std::string, std::vector<Step>>> cases = {
        {"the first ending, however soon after the page's own first load",
         {{0s, Step::loaded}, {1s, Step::ended, true}}},
        {"an ending while the page loads again",
         {{0s, Step::loaded}, {1h, Step::ended, true}, {1h + 1s, Step::ended, false}}},
        {"an ending just within the window after the reload",
         {{0s, Step::ended, true}, {1s, Step::loaded}, {1s + window - 1ms, Step::ended, false}}},
        {"an ending as the window closes",
         {{0s, Step::ended, true}, {1s, Step::loaded}, {1s + window, Step::ended, true}}},
        {"an ending long after the reload, then one soon after the next reload",
         {{0s, Step::ended, true},
          {1s, Step::loaded},
          {24h, Step::ended, true},
          {24h + 1s, Step::loaded},
          {48h, Step::ended, true},
          {48h + 1s, Step::loaded},
          {48h + 2s, Step::ended, false}}},
    };
    for (const auto& [what, steps] : cases) {
        SCOPED_TRACE(what);
        const auto start = Clock::now();
        auto now = start;
        // Captures `now` by reference, so assigning it below moves the object's time.
        WebProcessRetries retries([&] { return now; });
        for (std::size_t i = 0; i < steps.size(); ++i) {
            now = start + steps[i].at;
            if (steps[i].what == Step::loaded) retries.page_loaded();
            else EXPECT_EQ(retries.reload_after_ending(), steps[i].reloads) << "step " << i;
        }
    }
}

}  // namespace
}  // namespace penmar::platform
