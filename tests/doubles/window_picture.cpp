// Writes what a program's window shows, as the X server holds it, to standard output as a binary
// PPM image: the window tests check what the window draws where WebDriver cannot look (the window's
// own widgets, once there is no page in it).
//
// Usage: window_picture <process id>. Ends with status 0 once it has written the picture of the
// first shown top-level window of the process, 1 when the process shows none, 2 without a display.
#include "process_windows.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>

namespace {

// The 8-bit value of the colour channel `mask` in `pixel`.
unsigned channel(unsigned long pixel, unsigned long mask) {
    int shift = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    return mask ? static_cast<unsigned>(((pixel >> shift) & mask) * 255 / mask) : 0;
}

bool write_picture(Display* display, Window window) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) return false;
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (!image) return false;
    std::printf("P6\n%d %d\n255\n", attributes.width, attributes.height);
    for (int y = 0; y < attributes.height; ++y)
        for (int x = 0; x < attributes.width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            std::putchar(static_cast<int>(channel(pixel, image->red_mask)));
            std::putchar(static_cast<int>(channel(pixel, image->green_mask)));
            std::putchar(static_cast<int>(channel(pixel, image->blue_mask)));
        }
    XDestroyImage(image);
    return std::fflush(stdout) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: window_picture <process id>\n");
        return 2;
    }
    const unsigned long pid = std::strtoul(argv[1], nullptr, 10);
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "window_picture: no display\n");
        return 2;
    }
    const auto windows = penmar::testing::shown_windows_of(display, pid);
    const bool written = !windows.empty() && write_picture(display, windows.front());
    XCloseDisplay(display);
    return written ? 0 : 1;
}
