// The shown top-level windows of one process on an X display, for the window tests' stand-ins of
// what a window manager or a screenshot tool would do.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <vector>

namespace penmar::testing {

// The process that owns the window, as the toolkit wrote it into _NET_WM_PID; 0 when unknown.
inline unsigned long window_process(Display* display, Window window) {
    const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    unsigned long pid = 0;
    if (XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
            Success &&
        data && format == 32 && count == 1)
        pid = *reinterpret_cast<unsigned long*>(data);
    if (data) XFree(data);
    return pid;
}

// The top-level windows of process `pid` that are shown now, in the server's stacking order.
inline std::vector<Window> shown_windows_of(Display* display, unsigned long pid) {
    std::vector<Window> found;
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return found;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
        if (window_process(display, children[i]) == pid) found.push_back(children[i]);
    }
    if (children) XFree(children);
    return found;
}

}  // namespace penmar::testing
