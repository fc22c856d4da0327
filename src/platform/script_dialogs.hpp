// The page's alert, confirm and prompt dialogs, shown as the program's own.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace penmar::platform {

// Shows the script dialogs of `view` as dialogs of the window around it, titled `title` (which must
// outlive the view). WebKit's own dialogs are titled with the word JavaScript and the page's
// internal address, which tells the writer nothing.
void show_script_dialogs_titled(WebKitWebView* view, const std::string& title);

}  // namespace penmar::platform
