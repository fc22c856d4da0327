// The window tests' display with the XTEST extension, through which the stand-ins for the writer's
// keyboard and mouse send events that the X server treats as coming from real devices.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdio>

namespace penmar::testing {

// The display named by DISPLAY, or nullptr, after saying why on standard error as `program`, when
// there is none or it has no XTEST extension.
inline Display* open_xtest_display(const char* program) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "%s: no display\n", program);
        return nullptr;
    }
    int event_base = 0;
    int error_base = 0;
    int major = 0;
    int minor = 0;
    if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) {
        std::fprintf(stderr, "%s: the display has no XTEST extension\n", program);
        XCloseDisplay(display);
        return nullptr;
    }
    return display;
}

}  // namespace penmar::testing
