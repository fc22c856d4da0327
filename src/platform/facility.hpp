// A facility: a self-contained extension of the window shell (URL opener, single instance, deep
// links, self-update, process control, and the shell's own events) with its own page scripts, its
// own set-up and the commands the page calls as "plugin:<facility>|<command>".
#pragma once

#include "lib/dispatch.hpp"
#include "platform/app_context.hpp"
#include "platform/desktop_window.hpp"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace penmar::platform {

// What a facility may ask of the running shell. Main thread.
class Shell {
public:
    virtual ~Shell() = default;

    virtual const AppContext& context() const = 0;

    // Sends an event to the page; does nothing while no window exists.
    virtual void emit_event(std::string_view event, const ordered_json& payload) = 0;

    // Brings window "main" to the front when it is shown, not minimized and not in front already.
    virtual void focus_main_window() = 0;

    // Before the process image is replaced: lets the page finish its pending work and running
    // commands end (both bounded), then calls `then`. What the facilities hold (the single
    // instance's lock and socket) is close-on-exec: the exec gives it up once it has succeeded, and a
    // restart that fails keeps it.
    virtual void prepare_restart(std::function<void()> then) = 0;

    // The open window of that label, or null.
    virtual DesktopWindow* find_window(std::string_view /*label*/) { return nullptr; }

    // The labels of the open windows.
    virtual std::vector<std::string> window_labels() const { return {}; }

    // Lets go of a resource that a facility handed the page (an offered update); false when no
    // facility holds one of that id.
    virtual bool close_resource(std::uint32_t /*rid*/) { return false; }
};

// One facility call from the page that passed the permission check.
struct FacilityCall {
    std::string name;     // as the page sent it: "plugin:opener|open_url"
    std::string command;  // "open_url"
    ArgumentRecord args;
    std::function<void(CommandResult)> answer;  // any thread, exactly once
    // Sends a message on a channel the page passed in the arguments; any thread, in order.
    std::function<void(std::uint64_t channel, ordered_json message)> send_to_channel;
};

enum class SetupOutcome {
    carry_on,
    end_process,  // another instance took over this start; the process ends with status 0
};

class Facility {
public:
    virtual ~Facility() = default;

    // The registered name; the page reaches the facility's commands as "plugin:<name>|<command>".
    virtual std::string_view name() const = 0;

    // Scripts added to every load of the page, before the page's own scripts run.
    virtual std::vector<std::string> page_scripts() const { return {}; }

    // Runs while the application is built, before any window exists. An error stops the start.
    virtual std::expected<SetupOutcome, std::string> setup(Shell&) { return SetupOutcome::carry_on; }

    // Takes a call of one of the facility's commands and answers it, now or later; false for a
    // command the facility does not have. Main thread.
    virtual bool call(FacilityCall&) { return false; }

    // Lets go of the resource of that id, if the facility holds it. Main thread.
    virtual bool close_resource(std::uint32_t /*rid*/) { return false; }
};

// A facility that asks the running shell for what it answers: keeps the shell from its set-up on.
class ShellFacility : public Facility {
public:
    std::expected<SetupOutcome, std::string> setup(Shell& shell) override {
        shell_ = &shell;
        return SetupOutcome::carry_on;
    }

protected:
    Shell* shell_ = nullptr;
};

// The facilities in the order they were added.
class FacilityList {
public:
    // Adds a facility after the others; one with the name of an earlier one replaces it.
    void add(std::unique_ptr<Facility> facility);

    // Sets the facilities up one after another in their order; stops at the first error, and at a
    // facility that ends the process.
    std::expected<SetupOutcome, std::string> setup_all(Shell& shell) const;

    std::vector<std::string> page_scripts() const;

    Facility* find(std::string_view name) const;

    // Asks each facility in turn; true when one held the resource.
    bool close_resource(std::uint32_t rid) const;

    const std::vector<std::unique_ptr<Facility>>& facilities() const { return facilities_; }

private:
    std::vector<std::unique_ptr<Facility>> facilities_;
};

// Splits "plugin:<facility>|<command>" at the first "|"; false for any other form.
bool split_facility_command(std::string_view name, std::string& facility, std::string& command);

}  // namespace penmar::platform
