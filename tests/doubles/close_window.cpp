// Closes a program's window as a window manager does when the writer clicks its close button: it
// sends each shown top-level window of the process the ICCCM message WM_DELETE_WINDOW, and does
// nothing else. The window tests run on a virtual display without a window manager.
//
// Usage: close_window <process id>. Ends with status 0 once it has asked at least one window,
// 1 when the process shows none, 2 without a display.
#include "process_windows.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>

namespace {

bool takes_delete_window(Display* display, Window window, Atom delete_window) {
    Atom* protocols = nullptr;
    int count = 0;
    bool found = false;
    if (XGetWMProtocols(display, window, &protocols, &count)) {
        for (int i = 0; i < count; ++i) found = found || protocols[i] == delete_window;
        XFree(protocols);
    }
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: close_window <process id>\n");
        return 2;
    }
    const unsigned long pid = std::strtoul(argv[1], nullptr, 10);
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "close_window: no display\n");
        return 2;
    }
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
    int asked = 0;
    for (const Window window : penmar::testing::shown_windows_of(display, pid)) {
        if (!takes_delete_window(display, window, delete_window)) continue;
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(delete_window);
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, window, False, NoEventMask, &event);
        ++asked;
    }
    XFlush(display);
    XCloseDisplay(display);
    return asked > 0 ? 0 : 1;
}
