/*
 * Answers each call with an error text built from the facility's name alone, whichever command the
 * page called.
 */
#include "platform/unavailable_facility.hpp"

#include "platform/facility_arguments.hpp"

namespace penmar::platform {

std::string facility_not_available_text(std::string_view facility) {
    return "The " + std::string(facility) + " facility is not available in Penmar Studio";
}

bool UnavailableFacility::call(FacilityCall& call) { return answer_error(call, facility_not_available_text(name_)); }

}  // namespace penmar::platform
