// Lets WebKit's WebDriver drive the window in the smoke test. Compiled out of release builds and
// inert unless PENMAR_TEST_AUTOMATION=1 is in the environment.
#pragma once

#include <webkit2/webkit2.h>

namespace penmar::platform {

bool test_automation_requested();

// Allows automation on `context` and hands `view` to a WebDriver session that starts on it.
// `view` must have been created with "is-controlled-by-automation" set.
void allow_test_automation(WebKitWebContext* context, WebKitWebView* view);

}  // namespace penmar::platform
