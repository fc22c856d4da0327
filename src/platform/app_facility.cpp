/*
 * Answers application queries from the configuration in the shell's context, and accepts listener
 * registrations without storing them.
 */
#include "platform/app_facility.hpp"

#include "platform/facility_arguments.hpp"

namespace penmar::platform {

// A command not listed here returns false with the call left unanswered.
bool AppFacility::call(FacilityCall& call) {
    const AppConfig& config = shell_->context().config;
    if (call.command == "name") call.answer(ordered_json(config.product_name));
    else if (call.command == "version" || call.command == "shell_version") call.answer(ordered_json(config.version));
    else if (call.command == "identifier") call.answer(ordered_json(config.identifier));
    // The program is installed from its build (`cmake --install`), not from a package format.
    else if (call.command == "bundle_type") call.answer(nullptr);
    else if (call.command == "register_listener" || call.command == "remove_listener") {
        // Both listener commands only check that `event` can be read as a string: without it the
        // call gets an error, otherwise null.
        auto event = required_argument<std::string>(call, "event");
        if (!event) return answer_error(call, event.error());
        call.answer(nullptr);
    } else return false;
    return true;
}

}  // namespace penmar::platform
