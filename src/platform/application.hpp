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

    // Sets the facilities up in their order. No window exists yet. Answers null when a facility
    // ended this start (another instance took it over): the process then ends with status 0.
    std::expected<std::unique_ptr<Application>, std::string> build(AppContext context);

private:
    FacilityList facilities_;
    std::function<bool(CommandCall)> command_handler_;
};

class Application final : public Shell {
public:
    ~Application() override;
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Opens the display and window "main" and runs the event loop until the window is closed.
    // Returns the process's exit status.
    int run();

    const AppContext& context() const override { return context_; }
    void emit_event(std::string_view event, const ordered_json& payload) override;
    void focus_main_window() override;
    void prepare_restart(std::function<void()> then) override;
    DesktopWindow* find_window(std::string_view label) override;
    std::vector<std::string> window_labels() const override;
    bool close_resource(std::uint32_t rid) override;

private:
    friend class AppBuilder;
    Application(AppContext context, FacilityList facilities, std::function<bool(CommandCall)> command_handler);

    // Checks a facility call against the permission table of window "main" and hands it to its facility.
    void handle_facility_call(FacilityCall call);

    struct Windows;
    AppContext context_;
    FacilityList facilities_;
    // The shell's own facilities (events, application, paths, windows, web views, resources, and
    // the images, menus and tray this program does not have), apart from the ones added to it.
    FacilityList built_in_;
    std::function<bool(CommandCall)> command_handler_;
    std::unique_ptr<Windows> windows_;
};

}  // namespace penmar::platform
