// Serves the packed page under the page's own URL scheme.
#pragma once

#include <webkit2/webkit2.h>

namespace penmar::platform {

// Registers the scheme on `context` as secure (so the page is a secure context with crypto.subtle and
// crypto.randomUUID) and CORS-enabled (so its module scripts load), answering from the packed page.
void register_page_scheme(WebKitWebContext* context);

}  // namespace penmar::platform
