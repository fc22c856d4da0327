// The writer's mouse on the window tests' display: moves the X server's own pointer to a point of
// the screen and clicks its left button there a number of times in quick succession, through the
// XTEST extension. The toolkit and the engine then see the same events as from a real mouse, with
// the click count they work out themselves (a triple-click is three quick clicks).
//
// Usage: x_pointer <x> <y> [clicks]. Ends with status 0 once the events are sent, 2 on a wrong call,
// without a display or without its XTEST extension.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "xtest_display.hpp"

namespace {

bool read_number(const char* text, long& value) {
    char* end = nullptr;
    value = std::strtol(text, &end, 10);
    return end != text && *end == '\0';
}

// Well within the toolkit's double-click time, so the clicks count as one multiple click.
void pause_between_clicks() {
    const timespec pause{0, 60 * 1000 * 1000};
    nanosleep(&pause, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    long x = 0;
    long y = 0;
    long clicks = 0;
    if ((argc != 3 && argc != 4) || !read_number(argv[1], x) || !read_number(argv[2], y) ||
        (argc == 4 && (!read_number(argv[3], clicks) || clicks < 0 || clicks > 5))) {
        std::fprintf(stderr, "usage: x_pointer <x> <y> [clicks, 0 to 5]\n");
        return 2;
    }
    Display* display = penmar::testing::open_xtest_display("x_pointer");
    if (!display) return 2;
    XTestFakeMotionEvent(display, DefaultScreen(display), static_cast<int>(x), static_cast<int>(y), CurrentTime);
    XSync(display, False);
    for (long click = 0; click < clicks; ++click) {
        if (click > 0) pause_between_clicks();
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XSync(display, False);
    }
    XCloseDisplay(display);
    return 0;
}
