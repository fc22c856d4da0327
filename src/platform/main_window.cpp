#include "platform/main_window.hpp"

#include "lib/files.hpp"
#include "platform/asset_scheme.hpp"
#include "platform/bridge_message.hpp"
#include "platform/private_folders.hpp"
#include "platform/response_policy.hpp"
#include "platform/script_dialogs.hpp"
#include "platform/test_automation.hpp"

#include <iostream>

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace penmar::platform {
namespace {

// The program writes files only through its own commands. A download that gets past the responses
// refused above (a link with a "download" attribute in a frame, say) is stopped before it has a
// file to write to.
void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
    std::cerr << "Penmar Studio: refused a download\n";
    webkit_download_cancel(download);
}

// The web view keeps the page's local storage under the program's data folder, so it survives a
// restart; its cache goes to the user's cache folder. The storage holds the hosted service's
// session and refresh token, so both folders are made private before WebKit puts anything there
// (WebKit's own files inside keep whatever mode WebKit gives them; the folder closes them off). A
// folder that cannot be made here is left to WebKit, as before, rather than keeping the window shut.
std::expected<WebKitWebContext*, std::string> create_web_context() {
    const auto folders = web_view_folders();
    if (!folders) return std::unexpected("no folder for the page's storage: " + folders.error());
    const std::string data_folder = folders->storage.string();
    const std::string cache_folder = folders->cache.string();
    for (const auto& folder : {data_folder, cache_folder}) (void)create_folders(folder);
    WebKitWebsiteDataManager* storage = webkit_website_data_manager_new(
        "base-data-directory", data_folder.c_str(), "base-cache-directory", cache_folder.c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(storage);
    g_object_unref(storage);
    register_page_scheme(context);
    g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
    return context;
}

// The main frame stays on the page's own document: a link, a script, a dropped file or a frame
// inside the page cannot replace it, not even with another of the program's files. WebKit asks
// about navigations of every frame without saying which frame, so the main frame is held at the
// response, where it is known; frames inside the page (an embedded video) may load web addresses,
// and they never get the bridge's token. No frame's response becomes a download.
//
// The page's own address stays open to the main frame, since a reload (the development server's
// after a change, say) loads it again. Nor does WebKit say which frame started a navigation, so a
// frame that sets the window's location to that address reloads the page; the sandbox of the frames
// the page embeds is what keeps them from navigating the window at all.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer page) {
    switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        webkit_policy_decision_ignore(decision);
        return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (uri && may_load_in_frame(uri)) webkit_policy_decision_use(decision);
        else webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
        SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(webkit_response_policy_decision_get_response(response));
        const char* disposition = headers ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
        const FrameResponse facts{static_cast<bool>(webkit_response_policy_decision_is_main_frame_main_resource(response)),
                                  uri ? uri : "",
                                  static_cast<bool>(webkit_response_policy_decision_is_mime_type_supported(response)),
                                  disposition ? disposition : ""};
        if (may_show_response(facts, *static_cast<const std::string*>(page))) webkit_policy_decision_use(decision);
        else webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    default:
        return FALSE;
    }
}

// A refused or failed load of another address leaves the page as it was, instead of WebKit's
// error page taking its place.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError*, gpointer page) {
    return uri && !is_page_document(uri, *static_cast<const std::string*>(page));
}

// A few documents replace the main frame without a response to hold them at (about:blank, set by a
// script or an embedded frame); the page is loaded again in their place.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer page) {
    if (event != WEBKIT_LOAD_COMMITTED) return;
    const std::string& page_url = *static_cast<const std::string*>(page);
    const char* uri = webkit_web_view_get_uri(view);
    if (!uri || !is_page_document(uri, page_url)) webkit_web_view_load_uri(view, page_url.c_str());
}

GtkWidget* create_window(const WindowConfig& config) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* gtk_window = GTK_WINDOW(window);
    gtk_window_set_title(gtk_window, config.title.c_str());
    gtk_window_set_default_size(gtk_window, config.width, config.height);
    GdkGeometry limits{};
    auto hints = GDK_HINT_MIN_SIZE;
    limits.min_width = config.min_width;
    limits.min_height = config.min_height;
    if (config.max_width || config.max_height) {
        hints = static_cast<GdkWindowHints>(hints | GDK_HINT_MAX_SIZE);
        limits.max_width = config.max_width.value_or(G_MAXINT);
        limits.max_height = config.max_height.value_or(G_MAXINT);
    }
    gtk_window_set_geometry_hints(gtk_window, nullptr, &limits, hints);
    gtk_window_set_resizable(gtk_window, config.resizable);
    gtk_window_set_decorated(gtk_window, config.decorations);
    gtk_window_set_deletable(gtk_window, config.closable);
    gtk_window_set_keep_above(gtk_window, config.always_on_top);
    if (config.center) gtk_window_set_position(gtk_window, GTK_WIN_POS_CENTER);
    if (config.maximized) gtk_window_maximize(gtk_window);
    if (config.fullscreen) gtk_window_fullscreen(gtk_window);
    return window;
}

}  // namespace

std::expected<std::unique_ptr<MainWindow>, std::string> MainWindow::open(const AppContext& context,
                                                                          const std::vector<std::string>& page_scripts,
                                                                          CommandHandler handler,
                                                                          FacilityHandler facility_handler,
                                                                          std::function<void()> on_closed) {
    const WindowConfig& config = context.config.main_window;
    auto web_context = create_web_context();
    if (!web_context) return std::unexpected(web_context.error());

    std::unique_ptr<MainWindow> self(new MainWindow());
    self->web_context_ = *web_context;
    self->on_closed_ = std::move(on_closed);

    WebKitSettings* settings = webkit_settings_new();
    // Debug builds, and builds that show the page from the development server, have the web
    // inspector; no other build does.
#ifdef NDEBUG
    constexpr bool debug_build = false;
#else
    constexpr bool debug_build = true;
#endif
    webkit_settings_set_enable_developer_extras(settings, debug_build || !development_server().empty());
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    const bool automation = test_automation_requested();
    self->view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", self->web_context_,
                                               "user-content-manager", content, "settings", settings,
                                               "is-controlled-by-automation", automation, nullptr));
    g_object_unref(settings);

    // The bridge's token script goes in first, so the facilities' scripts can already use it.
    self->bridge_ = std::make_unique<Bridge>(self->view_, content, std::move(handler), std::move(facility_handler));
    for (const auto& script : page_scripts) add_page_script(content, script);
    g_object_unref(content);
    allow_test_automation(self->web_context_, self->view_);

    self->page_url_ = page_start_url(config.url);
    g_signal_connect(self->view_, "decide-policy", G_CALLBACK(on_decide_policy), &self->page_url_);
    g_signal_connect(self->view_, "load-failed", G_CALLBACK(on_load_failed), &self->page_url_);
    g_signal_connect(self->view_, "load-changed", G_CALLBACK(on_load_changed), &self->page_url_);
    g_signal_connect(self->view_, "close", G_CALLBACK(on_view_close), self.get());
    self->dialog_title_ = context.config.product_name;
    show_script_dialogs_titled(self->view_, self->dialog_title_);

    self->window_ = create_window(config);
    gtk_container_add(GTK_CONTAINER(self->window_), GTK_WIDGET(self->view_));
    self->queries_ = std::make_unique<GtkWindowQueries>(GTK_WINDOW(self->window_), self->view_, config);
    self->recovery_ =
        std::make_unique<WebProcessRecovery>(GTK_WINDOW(self->window_), self->view_, self->page_url_, self->dialog_title_);
    g_signal_connect(self->window_, "delete-event", G_CALLBACK(on_delete_event), self.get());
    g_signal_connect(self->window_, "destroy", G_CALLBACK(on_destroy), self.get());

    webkit_web_view_load_uri(self->view_, self->page_url_.c_str());
    if (config.visible) {
        gtk_widget_show_all(self->window_);
        if (config.focus) gtk_window_present(GTK_WINDOW(self->window_));
    }
    return self;
}

MainWindow::~MainWindow() {
    if (window_) {
        on_closed_ = nullptr;
        queries_.reset();
        bridge_.reset();
        recovery_.reset();
        gtk_widget_destroy(window_);
    }
    g_object_unref(web_context_);
}

void MainWindow::focus() {
    if (!window_ || !gtk_widget_get_visible(window_)) return;
    GdkWindow* surface = gtk_widget_get_window(window_);
    if (!surface || (gdk_window_get_state(surface) & GDK_WINDOW_STATE_ICONIFIED)) return;
    GtkWindow* window = GTK_WINDOW(window_);
    if (gtk_window_is_active(window)) return;
    // A request without a time stamp may be held back by the window manager's focus-stealing
    // prevention; on X11 the server's current time counts as the user's latest action.
    guint32 timestamp = GDK_CURRENT_TIME;
#ifdef GDK_WINDOWING_X11
    if (GDK_IS_X11_WINDOW(surface)) timestamp = gdk_x11_get_server_time(surface);
#endif
    gtk_window_present_with_time(window, timestamp);
}

void MainWindow::flush_page(std::function<void()> done) {
    if (!bridge_) return done();
    bridge_->flush_page(page_flush_limit, std::move(done));
}

// Closing lets the page finish what it was doing (a pending autosave) for a bounded time first.
void MainWindow::request_close() {
    if (closing_ || !bridge_) return;
    closing_ = true;
    // A page whose web process is gone has nothing left to finish.
    if (recovery_->gave_up()) {
        gtk_widget_destroy(window_);
        return;
    }
    bridge_->flush_page(page_flush_limit, [this] {
        if (window_) gtk_widget_destroy(window_);
    });
}

void MainWindow::on_destroyed() {
    // The bridge and the queries hold on to the view, which goes with the window.
    queries_.reset();
    bridge_.reset();
    recovery_.reset();
    window_ = nullptr;
    view_ = nullptr;
    if (on_closed_) on_closed_();
}

gboolean MainWindow::on_delete_event(GtkWidget*, GdkEvent*, gpointer self) {
    static_cast<MainWindow*>(self)->request_close();
    return TRUE;
}

void MainWindow::on_destroy(GtkWidget*, gpointer self) { static_cast<MainWindow*>(self)->on_destroyed(); }

void MainWindow::on_view_close(WebKitWebView*, gpointer self) { static_cast<MainWindow*>(self)->request_close(); }

}  // namespace penmar::platform
