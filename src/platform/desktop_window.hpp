// What the window and web-view facilities may ask of a window of the program, kept free of GTK so
// the facilities can be tested without a display. Sizes and positions are in physical pixels (the
// desktop's logical pixels times the scale factor), positions on the virtual screen of all monitors.
#pragma once

#include "lib/strict_json.hpp"

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace penmar::platform {

struct PhysicalSize {
    int width = 0;
    int height = 0;
};

struct PhysicalPosition {
    int x = 0;
    int y = 0;
};

struct MonitorInfo {
    std::optional<std::string> name;  // the monitor's model, when the system knows it
    PhysicalPosition position;
    PhysicalSize size;
    PhysicalPosition work_area_position;  // without panels and docks
    PhysicalSize work_area_size;
    double scale_factor = 1;
};

// Everything the queries answer about one window, read at once.
struct WindowState {
    std::string title;
    PhysicalSize inner_size;          // the content, without the frame
    PhysicalSize outer_size;          // with the frame the window manager draws
    PhysicalPosition inner_position;
    PhysicalPosition outer_position;
    double scale_factor = 1;
    bool always_on_top = false;
    bool closable = true;
    bool decorated = true;
    bool enabled = true;
    bool focused = false;
    bool fullscreen = false;
    bool maximizable = true;
    bool maximized = false;
    bool minimizable = true;
    bool minimized = false;
    bool resizable = true;
    bool visible = false;
    bool dark_theme = false;
    PhysicalPosition webview_position;  // of the web view inside the window
    PhysicalSize webview_size;
};

class DesktopWindow {
public:
    virtual ~DesktopWindow() = default;

    virtual WindowState state() const = 0;
    virtual std::vector<MonitorInfo> monitors() const = 0;
    // The monitor that shows the most of the window; nullopt while it is not on any.
    virtual std::optional<MonitorInfo> current_monitor() const = 0;
    virtual std::optional<MonitorInfo> primary_monitor() const = 0;
    virtual PhysicalPosition cursor_position() const = 0;

    // Maximizes the window, or gives it its earlier size when it is maximized. Only a window that
    // can be maximized.
    virtual void toggle_maximize() = 0;

    // Opens the web view's developer tools, or closes them when open. An error in a build that has
    // none.
    virtual std::expected<void, std::string> toggle_devtools() = 0;
};

// The shapes the page receives: {"width", "height"}, {"x", "y"}, and a monitor as
// {"name", "position", "size", "workArea": {"position", "size"}, "scaleFactor"}.
ordered_json size_json(const PhysicalSize& size);
ordered_json position_json(const PhysicalPosition& position);
ordered_json monitor_json(const std::optional<MonitorInfo>& monitor);

// The first monitor whose area holds the point, if any.
std::optional<MonitorInfo> monitor_at(const std::vector<MonitorInfo>& monitors, PhysicalPosition point);

}  // namespace penmar::platform
