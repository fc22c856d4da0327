// Lets WebKit's WebDriver drive the window in the window tests. Compiled out of release builds and
// inert unless PENMAR_TEST_AUTOMATION=1 is in the environment.
#pragma once

#include <webkit2/webkit2.h>

namespace penmar::platform {

bool test_automation_requested();

// Under test automation the Story Bible's commands go to the test run's own Chroma server
// (PENMAR_CHROMA_URL), so a window test never writes into a server the user runs on this machine.
void use_test_servers();

// Allows automation on `context` and hands `view` to a WebDriver session that starts on it.
// `view` must have been created with "is-controlled-by-automation" set.
void allow_test_automation(WebKitWebContext* context, WebKitWebView* view);

}  // namespace penmar::platform
