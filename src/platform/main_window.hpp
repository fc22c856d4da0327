// Window "main": a GTK window holding the web view that shows the page.
#pragma once

#include "platform/app_context.hpp"
#include "platform/bridge.hpp"
#include "platform/gtk_window_queries.hpp"
#include "platform/web_process_recovery.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace penmar::platform {

// How long closing waits for the page to finish pending work, such as an autosave.
inline constexpr std::chrono::milliseconds page_flush_limit{3000};

class MainWindow {
public:
    // Creates the window from its configuration, shows it and starts loading the page. `on_closed`
    // runs once the window is gone.
    static std::expected<std::unique_ptr<MainWindow>, std::string> open(const AppContext& context,
                                                                       const std::vector<std::string>& page_scripts,
                                                                       CommandHandler handler,
                                                                       FacilityHandler facility_handler,
                                                                       std::function<void()> on_closed);
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // Null once the window is gone.
    Bridge* bridge() { return bridge_.get(); }

    // What the window facilities read and change of the window; null once the window is gone.
    DesktopWindow* desktop_window() { return queries_.get(); }

    // Brings the window to the front only when it is shown, not minimized and not in front
    // already: a minimized window stays minimized.
    void focus();

    // Lets the page finish its pending work (bounded) and then calls `done`, at once when the
    // window is gone.
    void flush_page(std::function<void()> done);

private:
    MainWindow() = default;
    void request_close();
    void on_destroyed();

    static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);
    static void on_view_close(WebKitWebView*, gpointer self);

    std::string page_url_;
    // The title of the page's alert, confirm and prompt dialogs: the program's name.
    std::string dialog_title_;
    WebKitWebContext* web_context_ = nullptr;
    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    std::unique_ptr<Bridge> bridge_;
    std::unique_ptr<GtkWindowQueries> queries_;
    std::unique_ptr<WebProcessRecovery> recovery_;
    std::function<void()> on_closed_;
    bool closing_ = false;
};

}  // namespace penmar::platform
