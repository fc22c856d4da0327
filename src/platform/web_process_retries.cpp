/*
 * Judges each ending of the web process by two facts: whether a reload is still under way and when
 * the last one finished.
 */
#include "platform/web_process_retries.hpp"

namespace penmar::platform {

bool WebProcessRetries::reload_after_ending() {
    // After a reload that finished at second 100, an ending at 109 is refused and one at 110 gets
    // a new load.
    const bool ended_at_once = reloading_ || (reloaded_at_ && now_() - *reloaded_at_ < web_process_retry_window);
    if (ended_at_once) return false;
    reloading_ = true;
    return true;
}

void WebProcessRetries::page_loaded() {
    if (!reloading_) return;
    reloading_ = false;
    reloaded_at_ = now_();
}

}  // namespace penmar::platform
