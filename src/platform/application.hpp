// The window shell: facilities, the command handler and window "main", put together and run.
#pragma once

#include "lib/dispatch.hpp"
#include "platform/app_context.hpp"
#include "platform/facility.hpp"

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace penmar::platform {

// How long the process waits, once the window is gone, for commands that are still running.
inline constexpr std::chrono::milliseconds running_commands_limit{5000};

class Application;

class AppBuilder {
public:
    // Adds a facility after the others; one with the name of an earlier one replaces it.
    AppBuilder& add_facility(std::unique_ptr<Facility> facility);

    // Installs the handler of the page's program commands.
    AppBuilder& set_command_handler(std::function<bool(CommandCall)> handler);

    // Sets the facilities up in their order. No window exists yet.
    std::expected<std::unique_ptr<Application>, std::string> build(AppContext context);

private:
    FacilityList facilities_;
    std::function<bool(CommandCall)> command_handler_;
};

class Application {
public:
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Opens the display and window "main" and runs the event loop until the window is closed.
    // Returns the process's exit status.
    int run();

    // Sends an event to the page, e.g. "deep-link://new-url" with the list of links. Main thread;
    // does nothing while no window exists.
    void emit_event(std::string_view event, const ordered_json& payload);

    const AppContext& context() const { return context_; }

private:
    friend class AppBuilder;
    Application(AppContext context, FacilityList facilities, std::function<bool(CommandCall)> command_handler);

    struct Windows;
    AppContext context_;
    FacilityList facilities_;
    std::function<bool(CommandCall)> command_handler_;
    std::unique_ptr<Windows> windows_;
};

}  // namespace penmar::platform
