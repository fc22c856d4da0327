// The page runs in a web process of its own, which can end while the window stays: the system ends
// it when memory runs out, and a fault in the engine ends it. The window would then show its last
// picture for ever and take no input. Instead the page is loaded again, as the writer last saved
// it; a page whose process ends again at once would end again however often it is loaded, so then
// the window says so and stays as it is.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/web_process_retries.hpp"

#include <string>

namespace penmar::platform {

class WebProcessRecovery {
public:
    // Watches the web process of `view`, the content of `window`, and loads `page_url` again when it
    // ends. The message names the program `product_name`.
    WebProcessRecovery(GtkWindow* window, WebKitWebView* view, std::string page_url, std::string product_name);
    // Stops watching; a view taken out of the window for the message goes now. Called while the
    // window still holds its content.
    ~WebProcessRecovery();
    WebProcessRecovery(const WebProcessRecovery&) = delete;
    WebProcessRecovery& operator=(const WebProcessRecovery&) = delete;

    // True once the window shows the message instead of the page.
    bool gave_up() const { return gave_up_; }

private:
    static void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self);
    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
    void show_message();

    GtkWindow* window_;
    WebKitWebView* view_;
    const std::string page_url_;
    const std::string product_name_;
    gulong terminated_handler_ = 0;
    gulong load_handler_ = 0;
    WebProcessRetries retries_;
    bool gave_up_ = false;
};

}  // namespace penmar::platform
