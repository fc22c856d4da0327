// The shell's own facilities, which every window shell brings whatever facilities are added to it,
// and the way a facility call from the page finds the facility that answers it.
#pragma once

#include "platform/facility.hpp"

namespace penmar::platform {

// Events, application, paths, windows, web views and resources, served; images, menus and tray,
// which this program does not have, each answering that it is not available.
FacilityList built_in_facilities();

// Checks a call from the program's own page in window "main" against the permission table, and
// hands it to the facility of its name, built-in ones first. A refused call is answered
// "Command <name> not allowed by ACL"; a granted one that no facility takes, "Command <name> not
// found".
void route_facility_call(FacilityCall call, const FacilityList& built_in, const FacilityList& added);

}  // namespace penmar::platform
