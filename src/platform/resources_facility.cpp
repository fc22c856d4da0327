/*
 * Answers the page's "close" command by closing the resource with the given id, or with an error
 * when the id is unusable or unknown.
 */
#include "platform/resources_facility.hpp"

#include "platform/facility_arguments.hpp"

namespace penmar::platform {

bool ResourcesFacility::call(FacilityCall& call) {
    if (call.command != "close") return false;
    auto rid = required_argument<std::uint32_t>(call, "rid");
    if (!rid) return answer_error(call, rid.error());
    if (!shell_->close_resource(*rid)) return answer_error(call, "no resource with id " + std::to_string(*rid));
    call.answer(nullptr);
    return true;
}

}  // namespace penmar::platform
