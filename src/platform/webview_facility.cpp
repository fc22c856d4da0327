#include "platform/webview_facility.hpp"

#include "platform/facility_arguments.hpp"
#include "platform/window_facility.hpp"

namespace penmar::platform {

bool WebviewFacility::call(FacilityCall& call) {
    if (call.command == "get_all_webviews") {
        ordered_json views = ordered_json::array();
        for (const auto& label : shell_->window_labels()) views.push_back({{"label", label}, {"windowLabel", label}});
        call.answer(std::move(views));
        return true;
    }
    if (call.command != "webview_position" && call.command != "webview_size" &&
        call.command != "internal_toggle_devtools")
        return false;
    // Each web view has the label of the window it fills.
    auto window = window_of_call(*shell_, call);
    if (!window) return answer_error(call, window.error());
    if (call.command == "webview_position") {
        call.answer(position_json((*window)->state().webview_position));
    } else if (call.command == "webview_size") {
        call.answer(size_json((*window)->state().webview_size));
    } else {
        auto toggled = (*window)->toggle_devtools();
        call.answer(toggled ? CommandResult(nullptr) : std::unexpected(toggled.error()));
    }
    return true;
}

}  // namespace penmar::platform
