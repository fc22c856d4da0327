// Whether the page is loaded again once its web process has ended. A page whose process ends again
// at once would end again however often it is loaded, so an ending while the page loads again, or
// within a short time of it having loaded again, is the last; any ending after that, however long
// the page has run since, is a new one and is given a new load.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

namespace penmar::platform {

// A web process that ends while the page loads again, or within this time of it having loaded
// again, is not given another.
inline constexpr std::chrono::seconds web_process_retry_window{10};

class WebProcessRetries {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    explicit WebProcessRetries(Clock now = [] { return std::chrono::steady_clock::now(); }) : now_(std::move(now)) {}

    // The page's web process ended: true when the page is to be loaded again (it then counts as
    // loading again), false when it ended at once after the last time it was.
    bool reload_after_ending();

    // The page finished loading. Only a load this decided on starts the retry window.
    void page_loaded();

private:
    Clock now_;
    bool reloading_ = false;
    std::optional<std::chrono::steady_clock::time_point> reloaded_at_;
};

}  // namespace penmar::platform
