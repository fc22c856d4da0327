// Which responses a frame of the window may show. The program writes files only through its own
// commands: a response that would become a download, or that no frame can display, is refused, so
// nothing a frame inside the page answers ever lands in the writer's folders. Kept free of GTK so
// the rule can be tested without a display.
#pragma once

#include <string_view>

namespace penmar::platform {

struct FrameResponse {
    bool main_frame = false;
    std::string_view url;
    bool type_displayable = false;         // the web view can show the response's content type
    std::string_view content_disposition;  // "" when the response has none
};

// True when the response may be shown: never an attachment, never a type the web view cannot
// display (which would otherwise become a download), and in the main frame only the page's own
// document, whose address is `page` (see `is_page_document`).
bool may_show_response(const FrameResponse& response, std::string_view page);

}  // namespace penmar::platform
