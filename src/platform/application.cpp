/*
 * Puts the shell together and runs it. `AppBuilder` moves its facilities and handler into an
 * `Application` and sets up the built-in facilities before the added ones. `run` then opens the
 * display and the window and blocks in the GTK loop until the window's callback quits it. Facility
 * calls from the page come back through `handle_facility_call`, which routes them over both lists.
 */
#include "platform/application.hpp"

#include "platform/built_in_facilities.hpp"
#include "platform/main_window.hpp"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>

namespace penmar::platform {
namespace {

// An empty variable counts as unset: with DISPLAY="" and no WAYLAND_DISPLAY the answer is false.
bool display_named() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

// Every window without an icon of its own shows this one; the pixels stay in the program's
// read-only data, so the image only points at them.
void set_default_window_icon(const WindowIcon& icon) {
    GBytes* bytes = g_bytes_new_static(icon.rgba.data(), icon.rgba.size());
    // Four bytes a pixel (RGBA, 8 bits a channel), so a row of an icon 32 pixels wide takes 128
    // bytes.
    GdkPixbuf* image = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4);
    // The image holds its own reference to the bytes, and GTK later its own to the image, so the
    // local ones are given up.
    g_bytes_unref(bytes);
    gtk_window_set_default_icon(image);
    g_object_unref(image);
}

}  // namespace

struct Application::Windows {
    std::unique_ptr<MainWindow> main;
};

AppBuilder& AppBuilder::add_facility(std::unique_ptr<Facility> facility) {
    facilities_.add(std::move(facility));
    return *this;
}

AppBuilder& AppBuilder::set_command_handler(std::function<bool(CommandCall)> handler) {
    command_handler_ = std::move(handler);
    return *this;
}

// Moves the facilities and the handler out of the builder, so one builder serves for one
// application. When a setup fails or ends the start, `app` is destroyed on return, with the
// facilities it took over.
std::expected<std::unique_ptr<Application>, std::string> AppBuilder::build(AppContext context) {
    std::unique_ptr<Application> app(
        new Application(std::move(context), std::move(facilities_), std::move(command_handler_)));
    if (auto ready = app->built_in_.setup_all(*app); !ready) return std::unexpected(ready.error());
    auto ready = app->facilities_.setup_all(*app);
    if (!ready) return std::unexpected(ready.error());
    if (*ready == SetupOutcome::end_process) return std::unique_ptr<Application>();
    return app;
}

Application::Application(AppContext context, FacilityList facilities, std::function<bool(CommandCall)> command_handler)
    : context_(std::move(context)),
      facilities_(std::move(facilities)),
      built_in_(built_in_facilities()),
      command_handler_(std::move(command_handler)),
      windows_(std::make_unique<Windows>()) {}

// Defaulted here because `Windows` is incomplete in the header, where `unique_ptr` could not
// delete it. `windows_` is the last member and so is destroyed first, while the facilities and
// context its callbacks use still exist.
Application::~Application() = default;

int Application::run() {
    const std::string& product = context_.config.product_name;
    if (!display_named()) {
        std::cerr << product << " needs a graphical display: DISPLAY or WAYLAND_DISPLAY is not set.\n";
        return 1;
    }
    // Unlike `gtk_init`, this returns false when the display cannot be opened instead of ending
    // the process, so the message below can be written.
    if (!gtk_init_check(nullptr, nullptr)) {
        std::cerr << product << " could not open the graphical display.\n";
        return 1;
    }
    set_default_window_icon(context_.default_window_icon);
    if (context_.config.main_window.create) {
        auto window = MainWindow::open(
            context_, facilities_.page_scripts(), command_handler_,
            [this](FacilityCall call) { handle_facility_call(std::move(call)); }, [] { gtk_main_quit(); });
        if (!window) {
            std::cerr << product << " could not open its window: " << window.error() << '\n';
            return 1;
        }
        windows_->main = std::move(*window);
    }
    gtk_main();

    // A command still running (a save the page started last) may finish, for a bounded time. The
    // vector-database requests still waiting after that are ended, closing their connections; a
    // file command that hangs even then must not keep the process alive.
    if (!wind_down_commands(running_commands_limit)) {
        std::cerr << product << ": commands were still running when the window closed\n";
        // `_Exit` runs no destructors or exit handlers and does not flush streams, so buffered
        // output is written out first. The status is still 0, as after a normal close.
        std::fflush(nullptr);
        std::_Exit(0);
    }
    return 0;
}

// An event sent while there is no window or no bridge is dropped, not kept for later.
void Application::emit_event(std::string_view event, const ordered_json& payload) {
    if (windows_->main && windows_->main->bridge()) windows_->main->bridge()->emit_event(event, payload);
}

void Application::focus_main_window() {
    if (windows_->main) windows_->main->focus();
}

void Application::prepare_restart(std::function<void()> then) {
    // Waits at most `running_commands_limit` (5 seconds) for commands; running past it only writes
    // a message, and `then` is called either way. With a window, this step is handed to
    // `flush_page`; without one it runs at once on the caller's thread.
    auto restart = [this, then = std::move(then)] {
        if (!wait_for_idle_commands_for(running_commands_limit))
            std::cerr << context_.config.product_name << ": commands were still running at the restart\n";
        then();
    };
    if (windows_->main) windows_->main->flush_page(std::move(restart));
    else restart();
}

// Only the configured label of the main window matches; any other answers null, and so does the
// right one before the window is open.
DesktopWindow* Application::find_window(std::string_view label) {
    if (label != context_.config.main_window.label || !windows_->main) return nullptr;
    return windows_->main->desktop_window();
}

std::vector<std::string> Application::window_labels() const {
    // Tests the same window as `find_window`, so the label is listed only when looking it up would
    // give a window.
    if (!windows_->main || !windows_->main->desktop_window()) return {};
    return {context_.config.main_window.label};
}

bool Application::close_resource(std::uint32_t rid) { return facilities_.close_resource(rid); }

void Application::handle_facility_call(FacilityCall call) { route_facility_call(std::move(call), built_in_, facilities_); }

}  // namespace penmar::platform
