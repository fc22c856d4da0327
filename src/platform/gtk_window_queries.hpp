// Answers the window and web-view facilities' questions about a GTK window and its web view.
#pragma once

#include "lib/app_config.hpp"
#include "platform/desktop_window.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace penmar::platform {

class GtkWindowQueries final : public DesktopWindow {
public:
    // Both must outlive this object; `config` gives what GTK 3 cannot tell (whether the window may
    // be maximized or minimized).
    GtkWindowQueries(GtkWindow* window, WebKitWebView* view, const WindowConfig& config)
        : window_(window), view_(view), maximizable_(config.maximizable), minimizable_(config.minimizable) {}

    WindowState state() const override;
    std::vector<MonitorInfo> monitors() const override;
    std::optional<MonitorInfo> current_monitor() const override;
    std::optional<MonitorInfo> primary_monitor() const override;
    PhysicalPosition cursor_position() const override;
    void toggle_maximize() override;
    std::expected<void, std::string> toggle_devtools() override;

private:
    GtkWindow* window_;
    WebKitWebView* view_;
    bool maximizable_;
    bool minimizable_;
};

}  // namespace penmar::platform
