// Entry point of the desktop program.
#include "lib/app_config.hpp"

#include <cstdlib>
#include <iostream>

namespace {

bool has_display() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

}  // namespace

int main() {
    const auto& config = penmar::app_config();
    if (!has_display()) {
        std::cerr << config.product_name << " needs a graphical display: DISPLAY or WAYLAND_DISPLAY is not set.\n";
        return 1;
    }
    std::cerr << config.product_name << " " << config.version << ": the window is not part of this build yet.\n";
    return 1;
}
