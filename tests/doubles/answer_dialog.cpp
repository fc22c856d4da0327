// Answers a program's dialog from the keyboard, as the writer does: it gives the input focus to the
// process's shown dialog (a top-level window transient for another) and presses the keys on it
// through the XTEST extension, which the X server treats as a real keyboard. The window tests run
// on a virtual display without a window manager, where nothing else would focus the dialog.
//
// Usage: answer_dialog <process id> <key>... Each key is a key name as X knows it ("Escape",
// "Return", "space"), or a chord of names joined by "+" ("Shift_L+Tab"), pressed in order and
// released in reverse. Ends with status 0 once the keys were pressed, 1 when the process shows no
// dialog, 2 without a display, the XTEST extension or a known key.
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "process_windows.hpp"
#include "xtest_display.hpp"

namespace {

// The first shown top-level window of `pid` that is transient for another; 0 when there is none.
Window find_dialog(Display* display, unsigned long pid) {
    for (const Window window : penmar::testing::shown_windows_of(display, pid)) {
        Window owner = 0;
        if (XGetTransientForHint(display, window, &owner) && owner != 0) return window;
    }
    return 0;
}

// The key codes of one chord, or an empty list when a name is not a key.
std::vector<KeyCode> chord_codes(Display* display, const std::string& chord) {
    std::vector<KeyCode> codes;
    std::istringstream names(chord);
    for (std::string name; std::getline(names, name, '+');) {
        const KeySym symbol = XStringToKeysym(name.c_str());
        const KeyCode code = symbol == NoSymbol ? 0 : XKeysymToKeycode(display, symbol);
        if (code == 0) return {};
        codes.push_back(code);
    }
    return codes;
}

// Gives the toolkit time to take each key in, as a typist's keys come apart.
void let_the_toolkit_catch_up() { std::this_thread::sleep_for(std::chrono::milliseconds(60)); }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: answer_dialog <process id> <key>...\n");
        return 2;
    }
    const unsigned long pid = std::strtoul(argv[1], nullptr, 10);
    Display* display = penmar::testing::open_xtest_display("answer_dialog");
    if (!display) return 2;
    std::vector<std::vector<KeyCode>> chords;
    for (int i = 2; i < argc; ++i) {
        chords.push_back(chord_codes(display, argv[i]));
        if (chords.back().empty()) {
            std::fprintf(stderr, "answer_dialog: no such key: %s\n", argv[i]);
            XCloseDisplay(display);
            return 2;
        }
    }
    const Window dialog = find_dialog(display, pid);
    if (dialog == 0) {
        std::fprintf(stderr, "answer_dialog: process %lu shows no dialog\n", pid);
        XCloseDisplay(display);
        return 1;
    }

    XSetInputFocus(display, dialog, RevertToParent, CurrentTime);
    XSync(display, False);
    let_the_toolkit_catch_up();
    for (const auto& chord : chords) {
        for (const KeyCode code : chord) XTestFakeKeyEvent(display, code, True, CurrentTime);
        for (auto code = chord.rbegin(); code != chord.rend(); ++code) XTestFakeKeyEvent(display, *code, False, CurrentTime);
        XSync(display, False);
        let_the_toolkit_catch_up();
    }
    XCloseDisplay(display);
    return 0;
}
