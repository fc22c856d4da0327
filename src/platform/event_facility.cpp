/*
 * Answers the page's event calls at once, and passes emitted events to the shell, which must have
 * been handed over by set-up before the first emit.
 */
#include "platform/event_facility.hpp"

#include "platform/facility_arguments.hpp"

namespace penmar::platform {

bool EventFacility::call(FacilityCall& call) {
    if (call.command == "listen") {
        auto event = required_argument<std::string>(call, "event");
        if (!event) return answer_error(call, event.error());
        // The name is checked but not kept; listening twice to one event gives two ids, such as 1
        // and 2.
        call.answer(ordered_json(next_listener_id_++));
        return true;
    }
    if (call.command == "unlisten") {
        // No listener is recorded here, so there is nothing to remove.
        call.answer(nullptr);
        return true;
    }
    if (call.command == "emit" || call.command == "emit_to") {
        auto event = required_argument<std::string>(call, "event");
        if (!event) return answer_error(call, event.error());
        const ordered_json& args = call.args.value();
        shell_->emit_event(*event, args.contains("payload") ? args.at("payload") : ordered_json(nullptr));
        call.answer(nullptr);
        return true;
    }
    return false;
}

}  // namespace penmar::platform
