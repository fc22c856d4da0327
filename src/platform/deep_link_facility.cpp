#include "platform/deep_link_facility.hpp"

#include "platform/deep_link.hpp"
#include "platform/process_arguments.hpp"

namespace penmar::platform {

std::expected<SetupOutcome, std::string> DeepLinkFacility::setup(Shell& shell) {
    const auto arguments = arguments_ ? *arguments_ : process_arguments();
    const auto link = first_start_deep_link(arguments, {shell.context().config.deep_link_scheme});
    if (link) {
        current_ = ordered_json::array({*link});
        // No window exists yet, so this reaches nobody; the page asks for the current link instead.
        shell.emit_event(deep_link_event, current_);
    }
    return SetupOutcome::carry_on;
}

bool DeepLinkFacility::call(FacilityCall& call) {
    if (call.command != "get_current") return false;
    call.answer(current_);
    return true;
}

}  // namespace penmar::platform
