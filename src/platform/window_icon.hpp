// The default window icon, compiled into the program from packaging/icons/32x32.png: every window
// without an icon of its own shows it.
#pragma once

#include <cstdint>
#include <span>

namespace penmar::platform {

struct WindowIcon {
    int width = 0;
    int height = 0;
    std::span<const std::uint8_t> rgba;  // 4 bytes a pixel, rows top to bottom, no padding
};

WindowIcon default_window_icon();

}  // namespace penmar::platform
