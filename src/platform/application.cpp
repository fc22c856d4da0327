#include "platform/application.hpp"

#include "platform/main_window.hpp"
#include "platform/permissions.hpp"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>

namespace penmar::platform {
namespace {

bool display_named() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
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

std::expected<std::unique_ptr<Application>, std::string> AppBuilder::build(AppContext context) {
    std::unique_ptr<Application> app(
        new Application(std::move(context), std::move(facilities_), std::move(command_handler_)));
    if (auto ready = app->events_.setup(*app); !ready) return std::unexpected(ready.error());
    auto ready = app->facilities_.setup_all(*app);
    if (!ready) return std::unexpected(ready.error());
    if (*ready == SetupOutcome::end_process) return std::unique_ptr<Application>();
    return app;
}

Application::Application(AppContext context, FacilityList facilities, std::function<bool(CommandCall)> command_handler)
    : context_(std::move(context)),
      facilities_(std::move(facilities)),
      command_handler_(std::move(command_handler)),
      windows_(std::make_unique<Windows>()) {}

Application::~Application() = default;

int Application::run() {
    const std::string& product = context_.config.product_name;
    if (!display_named()) {
        std::cerr << product << " needs a graphical display: DISPLAY or WAYLAND_DISPLAY is not set.\n";
        return 1;
    }
    if (!gtk_init_check(nullptr, nullptr)) {
        std::cerr << product << " could not open the graphical display.\n";
        return 1;
    }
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
        std::fflush(nullptr);
        std::_Exit(0);
    }
    return 0;
}

void Application::emit_event(std::string_view event, const ordered_json& payload) {
    if (windows_->main && windows_->main->bridge()) windows_->main->bridge()->emit_event(event, payload);
}

void Application::focus_main_window() {
    if (windows_->main) windows_->main->focus();
}

void Application::prepare_restart(std::function<void()> then) {
    auto restart = [this, then = std::move(then)] {
        if (!wait_for_idle_commands_for(running_commands_limit))
            std::cerr << context_.config.product_name << ": commands were still running at the restart\n";
        facilities_.release_all();
        then();
    };
    if (windows_->main) windows_->main->flush_page(std::move(restart));
    else restart();
}

void Application::handle_facility_call(FacilityCall call) {
    // The bridge hands over only calls from the top frame of the program's own page in window "main".
    if (auto allowed = PermissionTable::program().check(call.name, main_window_label, PageContext::local); !allowed)
        return call.answer(std::unexpected(allowed.error()));
    std::string facility_name;
    if (!split_facility_command(call.name, facility_name, call.command))
        return call.answer(std::unexpected(command_not_found_text(call.name)));
    Facility* facility = facility_name == events_.name() ? &events_ : facilities_.find(facility_name);
    // Built-in calls that are granted but that this shell does not provide (menus, tray, images,
    // window queries) answer as unknown commands.
    if (!facility || !facility->call(call)) call.answer(std::unexpected(command_not_found_text(call.name)));
}

}  // namespace penmar::platform
