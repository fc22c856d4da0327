#include "platform/response_policy.hpp"

#include "platform/bridge_message.hpp"

namespace penmar::platform {
namespace {

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The disposition type is what comes before the first ";", as the web view reads it.
bool is_attachment(std::string_view disposition) {
    const std::string_view type = trimmed(disposition.substr(0, disposition.find(';')));
    return equal_ignoring_case(type, "attachment");
}

}  // namespace

bool may_show_response(const FrameResponse& response, std::string_view page) {
    if (is_attachment(response.content_disposition) || !response.type_displayable) return false;
    return !response.main_frame || is_page_document(response.url, page);
}

}  // namespace penmar::platform
