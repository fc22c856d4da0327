// The application context: everything the window and the facilities are built from, assembled once
// per run on the context thread.
#pragma once

#include "lib/app_config.hpp"
#include "platform/window_icon.hpp"

namespace penmar::platform {

struct AppContext {
    AppConfig config;
    WindowIcon default_window_icon;
};

// Copies the configuration and the window icon compiled into the program. It cannot fail on a valid build; an exception
// here is a fault of the build and ends the start.
AppContext build_app_context();

}  // namespace penmar::platform
