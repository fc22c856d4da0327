/*
 * Connects the window's existing web view to a WebKit automation session, behind one gate that
 * both entry points for callers ask first. The view travels as signal user data: from the
 * context's "automation-started" to the session's "create-web-view", which returns it.
 */
#include "platform/test_automation.hpp"

#include "chroma/chroma_client.hpp"
#include "lib/app_config.hpp"

#include <penmar/build_settings.hpp>

#include <cstdlib>
#include <string_view>

namespace penmar::platform {
namespace {

// Returns the view that already exists instead of making one, so the session drives the window's
// own page.
WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer view) { return WEBKIT_WEB_VIEW(view); }

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer view) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, app_config().product_name.c_str());
    const auto& version = app_config().parsed_version;
    webkit_application_info_set_version(info, version.major, version.minor, version.patch);
    webkit_automation_session_set_application_info(session, info);
    // The session holds its own reference, so this drops just the one from
    // webkit_application_info_new.
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), view);
}

}  // namespace

bool test_automation_requested() {
    if constexpr (build_settings::release_build) {
        return false;
    } else {
        // Exactly "1" turns automation on; "", "0" and "true" do not. The null test comes first
        // because a string_view cannot be made from a null pointer.
        const char* value = std::getenv("PENMAR_TEST_AUTOMATION");
        return value && std::string_view(value) == "1";
    }
}

void use_test_servers() {
    if (!test_automation_requested()) return;
    chroma::use_server_from_environment();
}

void allow_test_automation(WebKitWebContext* context, WebKitWebView* view) {
    if (!test_automation_requested()) return;
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), view);
}

}  // namespace penmar::platform
