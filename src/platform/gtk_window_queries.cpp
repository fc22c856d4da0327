/*
 * Answers questions about one GTK window and its web view by reading GTK, GDK and WebKit at the
 * moment of the call. The widget and monitor getters give logical pixels, so sizes and positions
 * pass through one pair of helpers that multiply by a scale factor before they are returned. Much
 * of the answer depends on the window's GDK surface, which exists only once the window is
 * realized; until then the code falls back to defaults or an empty result. Two methods change
 * something instead of reporting: they flip the maximized state and the web inspector.
 */
#include "platform/gtk_window_queries.hpp"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace penmar::platform {
namespace {

// GTK 3 measures in logical pixels; the page is told physical ones, as the desktop's pixels are.
PhysicalSize physical_size(int width, int height, int scale) { return {width * scale, height * scale}; }
PhysicalPosition physical_position(int x, int y, int scale) { return {x * scale, y * scale}; }

// Uses the monitor's own scale, not the window's: a geometry of 1920 by 1080 at scale 2 is
// reported as 3840 by 2160.
MonitorInfo monitor_info(GdkMonitor* monitor) {
    const int scale = gdk_monitor_get_scale_factor(monitor);
    GdkRectangle geometry{};
    GdkRectangle work_area{};
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &work_area);
    MonitorInfo info;
    // The model may be null, and assigning a null pointer to a string is undefined, so the name is
    // then left as it was constructed.
    if (const char* model = gdk_monitor_get_model(monitor)) info.name = model;
    info.position = physical_position(geometry.x, geometry.y, scale);
    info.size = physical_size(geometry.width, geometry.height, scale);
    info.work_area_position = physical_position(work_area.x, work_area.y, scale);
    info.work_area_size = physical_size(work_area.width, work_area.height, scale);
    info.scale_factor = scale;
    return info;
}

// The desktop's preference, or a theme whose name says it is dark ("Adwaita-dark", "Adwaita:dark").
bool prefers_dark_theme(GtkWidget* widget) {
    GtkSettings* settings = gtk_widget_get_settings(widget);
    gboolean prefer_dark = FALSE;
    gchar* theme = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &theme, nullptr);
    // g_object_get hands over a copy of the theme name, which may be null; it is copied into the
    // string first and then freed here.
    std::string name = theme ? theme : "";
    g_free(theme);
    // Lowercased so that "Adwaita-Dark" matches the suffixes below. The lambda takes an unsigned
    // char because tolower is undefined for negative values.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    return prefer_dark || name.ends_with("-dark") || name.ends_with(":dark");
}

}  // namespace

WindowState GtkWindowQueries::state() const {
    GtkWidget* widget = GTK_WIDGET(window_);
    const int scale = gtk_widget_get_scale_factor(widget);
    WindowState state;
    if (const char* title = gtk_window_get_title(window_)) state.title = title;

    // GTK's window size leaves out the window manager's frame, so it serves as the inner size, and
    // as the outer size too until a surface can give the real frame.
    int width = 0, height = 0;
    gtk_window_get_size(window_, &width, &height);
    state.inner_size = physical_size(width, height, scale);
    state.outer_size = state.inner_size;
    // Null before the window is realized; the positions then keep their defaults and the flags
    // stay empty, so the state reads as neither maximized, minimized, fullscreen nor on top.
    GdkWindow* surface = gtk_widget_get_window(widget);
    GdkWindowState flags{};
    if (surface) {
        int x = 0, y = 0;
        gdk_window_get_origin(surface, &x, &y);
        state.inner_position = physical_position(x, y, scale);
        GdkRectangle frame{};
        // The frame extents include the title bar and borders, which is what sets the outer
        // rectangle apart from the inner one.
        gdk_window_get_frame_extents(surface, &frame);
        state.outer_position = physical_position(frame.x, frame.y, scale);
        state.outer_size = physical_size(frame.width, frame.height, scale);
        flags = gdk_window_get_state(surface);
    }
    state.scale_factor = scale;
    state.always_on_top = flags & GDK_WINDOW_STATE_ABOVE;
    state.fullscreen = flags & GDK_WINDOW_STATE_FULLSCREEN;
    state.maximized = flags & GDK_WINDOW_STATE_MAXIMIZED;
    state.minimized = flags & GDK_WINDOW_STATE_ICONIFIED;
    state.closable = gtk_window_get_deletable(window_);
    state.decorated = gtk_window_get_decorated(window_);
    state.enabled = gtk_widget_get_sensitive(widget);
    state.focused = gtk_window_is_active(window_);
    state.resizable = gtk_window_get_resizable(window_);
    // A window that cannot be resized is reported as not maximizable, whatever the configuration
    // says.
    state.maximizable = maximizable_ && state.resizable;
    state.minimizable = minimizable_;
    state.visible = gtk_widget_get_visible(widget);
    state.dark_theme = prefers_dark_theme(widget);

    // Maps the view's top left corner into the window's coordinates. If the widgets are not
    // realized the call stores nothing, and the zeros set here are reported.
    GtkWidget* view = GTK_WIDGET(view_);
    int view_x = 0, view_y = 0;
    gtk_widget_translate_coordinates(view, widget, 0, 0, &view_x, &view_y);
    state.webview_position = physical_position(view_x, view_y, scale);
    state.webview_size = physical_size(gtk_widget_get_allocated_width(view), gtk_widget_get_allocated_height(view), scale);
    return state;
}

std::vector<MonitorInfo> GtkWindowQueries::monitors() const {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
    std::vector<MonitorInfo> list;
    const int count = gdk_display_get_n_monitors(display);
    // GDK looks monitors up by index and gives null for one that is not there, so such an entry is
    // skipped rather than dereferenced.
    for (int i = 0; i < count; ++i)
        if (GdkMonitor* monitor = gdk_display_get_monitor(display, i)) list.push_back(monitor_info(monitor));
    return list;
}

std::optional<MonitorInfo> GtkWindowQueries::current_monitor() const {
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window_));
    // Without a surface the window is not on any monitor yet.
    if (!surface) return std::nullopt;
    GdkMonitor* monitor = gdk_display_get_monitor_at_window(gtk_widget_get_display(GTK_WIDGET(window_)), surface);
    if (!monitor) return std::nullopt;
    return monitor_info(monitor);
}

std::optional<MonitorInfo> GtkWindowQueries::primary_monitor() const {
    // Null when the desktop has no monitor marked primary.
    GdkMonitor* monitor = gdk_display_get_primary_monitor(gtk_widget_get_display(GTK_WIDGET(window_)));
    if (!monitor) return std::nullopt;
    return monitor_info(monitor);
}

PhysicalPosition GtkWindowQueries::cursor_position() const {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
    GdkSeat* seat = gdk_display_get_default_seat(display);
    // A display may have no seat or no pointer; the position is then reported as 0, 0.
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    int x = 0, y = 0;
    if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
    return physical_position(x, y, gtk_widget_get_scale_factor(GTK_WIDGET(window_)));
}

void GtkWindowQueries::toggle_maximize() {
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window_));
    // Asks GDK for the current state rather than keeping a flag, so a change made by the user or
    // the window manager is taken into account. Without a surface it asks to maximize, which GTK
    // applies when the window is shown.
    if (surface && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_MAXIMIZED)) gtk_window_unmaximize(window_);
    else gtk_window_maximize(window_);
}

std::expected<void, std::string> GtkWindowQueries::toggle_devtools() {
    if (!webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(view_)))
        return std::unexpected("the developer tools are not part of this build");
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(view_);
    // The inspector has a web view only while it is loaded, so a null one means there is nothing
    // to close and it should be shown.
    if (webkit_web_inspector_get_web_view(inspector)) webkit_web_inspector_close(inspector);
    else webkit_web_inspector_show(inspector);
    return {};
}

}  // namespace penmar::platform
