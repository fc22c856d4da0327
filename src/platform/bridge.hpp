// The bridge between the page and the native commands: the page posts {id, cmd, args, token} to the
// script-message handler "penmar-<token>", where the token is the run's secret that only our page's
// top frame is given (window.__penmarToken); the answer comes back through
// window.__penmarResolve(id, answer).
// Facility calls may also send messages on a channel the page passed, through
// window.__penmarChannel(channel, message), always before their answer.
#pragma once

#include "lib/dispatch.hpp"
#include "platform/facility.hpp"

#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace penmar::platform {

// Starts a program command and returns true, or returns false for a name it does not know.
using CommandHandler = std::function<bool(CommandCall)>;

// Takes a facility call ("plugin:<facility>|<command>"), checks it and answers it. Main thread.
using FacilityHandler = std::function<void(FacilityCall)>;

class Bridge {
public:
    // Adds the token script to `content` and listens to it and to `view`. `content` must be the
    // view's user content manager; the bridge must be destroyed before the view.
    Bridge(WebKitWebView* view, WebKitUserContentManager* content, CommandHandler handler,
           FacilityHandler facility_handler);
    ~Bridge();
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    // Calls window.__penmarEvent(event, payload) in the page. Main thread.
    void emit_event(std::string_view event, const ordered_json& payload);

    // Asks the page to finish pending work (window.__penmarBeforeClose) and calls `done` exactly once:
    // when the page is finished, or after `limit` if it is not. Main thread.
    void flush_page(std::chrono::milliseconds limit, std::function<void()> done);

    struct State;

private:
    std::shared_ptr<State> state_;
};

// Adds a script that runs at document start in the top frame of the page's own origin only.
void add_page_script(WebKitUserContentManager* content, const std::string& source);

}  // namespace penmar::platform
