/*
 * Loads the page again when its web process ends, and puts a message in the view's place once the
 * retry rule refuses another load. Two signal handlers feed that rule: an ending asks it for a
 * reload, and a finished load tells it that the reload is complete. Giving up is final: the flag
 * makes later endings do nothing and tells the destructor that the view is now its to destroy.
 */
#include "platform/web_process_recovery.hpp"

#include <iostream>
#include <utility>

namespace penmar::platform {
namespace {

const char* termination_text(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
        return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
        return "went over its memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
        return "was ended by the program";
    }
    return "ended";
}

}  // namespace

WebProcessRecovery::WebProcessRecovery(GtkWindow* window, WebKitWebView* view, std::string page_url,
                                       std::string product_name)
    : window_(window), view_(view), page_url_(std::move(page_url)), product_name_(std::move(product_name)) {
    terminated_handler_ = g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_terminated), this);
    load_handler_ = g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
}

WebProcessRecovery::~WebProcessRecovery() {
    // Both handlers carry a raw pointer to this object, so they are disconnected before it goes;
    // otherwise a later signal from the view would reach freed memory.
    g_signal_handler_disconnect(view_, terminated_handler_);
    g_signal_handler_disconnect(view_, load_handler_);
    if (!gave_up_) return;
    // The window no longer holds the view; this object's reference was the last one.
    gtk_widget_destroy(GTK_WIDGET(view_));
    g_object_unref(view_);
}

void WebProcessRecovery::on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* self = static_cast<WebProcessRecovery*>(data);
    if (self->gave_up_) return;
    if (!self->retries_.reload_after_ending()) {
        std::cerr << "Penmar Studio: the page's web process " << termination_text(reason)
                  << " again right after the page was loaded again; the page is not loaded any more\n";
        self->show_message();
        return;
    }
    std::cerr << "Penmar Studio: the page's web process " << termination_text(reason) << "; loading the page again\n";
    webkit_web_view_load_uri(view, self->page_url_.c_str());
}

void WebProcessRecovery::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<WebProcessRecovery*>(data);
    if (event == WEBKIT_LOAD_FINISHED) self->retries_.page_loaded();
}

// The view is kept (the bridge and the window's queries hold on to it) but no longer shown.
void WebProcessRecovery::show_message() {
    gave_up_ = true;
    // Removing a widget from its container drops the container's reference, which could destroy
    // the view. This reference is therefore taken first, and the destructor releases it.
    g_object_ref(view_);
    gtk_container_remove(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    const std::string text = product_name_ + "'s page stopped unexpectedly. Restart the program to go on.";
    GtkWidget* message = gtk_label_new(text.c_str());
    gtk_label_set_line_wrap(GTK_LABEL(message), TRUE);
    gtk_widget_set_margin_start(message, 24);
    gtk_widget_set_margin_end(message, 24);
    gtk_container_add(GTK_CONTAINER(window_), message);
    // A new GTK label starts out hidden, so without this call the window would look empty.
    gtk_widget_show(message);
}

}  // namespace penmar::platform
