#include "platform/application.hpp"

#include "platform/main_window.hpp"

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
    if (auto ready = facilities_.setup_all(context); !ready) return std::unexpected(ready.error());
    return std::unique_ptr<Application>(
        new Application(std::move(context), std::move(facilities_), std::move(command_handler_)));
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
        auto window = MainWindow::open(context_, facilities_.page_scripts(), command_handler_, [] { gtk_main_quit(); });
        if (!window) {
            std::cerr << product << " could not open its window: " << window.error() << '\n';
            return 1;
        }
        windows_->main = std::move(*window);
    }
    gtk_main();

    // A command still running (a save the page started last) may finish, for a bounded time; one
    // that hangs, such as a call to an unreachable vector database, must not keep the process alive.
    if (!wait_for_idle_commands_for(running_commands_limit)) {
        std::cerr << product << ": commands were still running when the window closed\n";
        std::fflush(nullptr);
        std::_Exit(0);
    }
    return 0;
}

void Application::emit_event(std::string_view event, const ordered_json& payload) {
    if (windows_->main && windows_->main->bridge()) windows_->main->bridge()->emit_event(event, payload);
}

}  // namespace penmar::platform
