/*
 * Connects the page's URL scheme to the asset lookup. Registration hands WebKit a callback, which
 * turns each request's URI into a response whose body is streamed from memory. The callback keeps
 * no state between requests.
 */
#include "platform/asset_scheme.hpp"

#include "platform/asset_lookup.hpp"
#include "platform/bridge_message.hpp"

#include <string>

namespace penmar::platform {
namespace {

void free_body(gpointer body) { delete static_cast<std::string*>(body); }

// Each request decompresses its file again; the program keeps no unpacked copy of the page.
void on_page_request(WebKitURISchemeRequest* request, gpointer) {
    AssetResponse answer = serve_asset(webkit_uri_scheme_request_get_uri(request));
    // The body moves to the heap because WebKit may read the stream after this function has
    // returned; `free_body` deletes it once the last reference to the bytes is gone.
    auto* body = new std::string(std::move(answer.body));
    GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(), free_body, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, answer.status, nullptr);
    webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
    webkit_uri_scheme_request_finish_with_response(request, response);
    // These drop only this function's own references: the response holds the stream, and the
    // stream holds the bytes.
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

}  // namespace

void register_page_scheme(WebKitWebContext* context) {
    const std::string scheme(page_scheme);
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_page_request, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace penmar::platform
