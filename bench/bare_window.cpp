// The peer of the start-up benchmark: the least a WebKitGTK program can do to show a page. One GTK
// window of the program's size with one web view that loads a one-line page from a string, and
// nothing else: no scheme of its own, no scripts, no bridge, no storage settings.
// Given the path of an HTML file, it shows that file instead (the typing benchmark's bare editor).
//
// It lets WebDriver in when PENMAR_TEST_AUTOMATION=1 is set, exactly as penmar-studio does, so the
// benchmark reads the paint timeline of both pages in the same way.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <string_view>

namespace {

constexpr const char* page = "<!doctype html><title>Bare</title><p>A bare WebKitGTK window.</p>";

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer view) { return WEBKIT_WEB_VIEW(view); }

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer view) {
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), view);
}

bool automation_requested() {
    const char* value = std::getenv("PENMAR_TEST_AUTOMATION");
    return value && std::string_view(value) == "1";
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    const bool automation = automation_requested();
    WebKitWebContext* context = webkit_web_context_get_default();
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                              "is-controlled-by-automation", automation, nullptr));
    if (automation) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), view);
    }

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Bare");
    gtk_window_set_default_size(GTK_WINDOW(window), 1400, 900);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    // WebDriver closes a window by asking its view to close.
    g_signal_connect_swapped(view, "close", G_CALLBACK(gtk_widget_destroy), window);

    if (argc > 1) {
        gchar* address = g_filename_to_uri(argv[1], nullptr, nullptr);
        webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), address);
        g_free(address);
    } else {
        webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page, nullptr);
    }
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
