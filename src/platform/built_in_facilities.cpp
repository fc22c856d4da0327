/*
 * Builds the list of the shell's own facilities and routes each page call through a fixed
 * sequence: permission check, name split, lookup, then the facility itself. Whichever step fails
 * answers the call at once and ends the routing, so the page gets one reply.
 */
#include "platform/built_in_facilities.hpp"

#include "lib/dispatch.hpp"
#include "platform/app_facility.hpp"
#include "platform/event_facility.hpp"
#include "platform/path_facility.hpp"
#include "platform/permissions.hpp"
#include "platform/resources_facility.hpp"
#include "platform/unavailable_facility.hpp"
#include "platform/webview_facility.hpp"
#include "platform/window_facility.hpp"

namespace penmar::platform {

FacilityList built_in_facilities() {
    FacilityList list;
    list.add(std::make_unique<EventFacility>());
    list.add(std::make_unique<AppFacility>());
    list.add(std::make_unique<PathFacility>());
    list.add(std::make_unique<WindowFacility>());
    list.add(std::make_unique<WebviewFacility>());
    list.add(std::make_unique<ResourcesFacility>());
    for (const char* missing : {"image", "menu", "tray"}) list.add(std::make_unique<UnavailableFacility>(missing));
    return list;
}

void route_facility_call(FacilityCall call, const FacilityList& built_in, const FacilityList& added) {
    // The bridge hands over only calls from the top frame of the program's own page in window "main".
    if (auto allowed = PermissionTable::program().check(call.name, main_window_label, PageContext::local); !allowed)
        return call.answer(std::unexpected(allowed.error()));
    // Only the name is split: "plugin:event|listen" gives facility "event" and command "listen",
    // while call.name stays whole for the error texts.
    std::string facility_name;
    if (!split_facility_command(call.name, facility_name, call.command))
        return call.answer(std::unexpected(command_not_found_text(call.name)));
    Facility* facility = built_in.find(facility_name);
    // An added facility is reached only under a name no built-in one has.
    if (!facility) facility = added.find(facility_name);
    // A facility that returns false must not have answered, since the not-found answer follows
    // here and a call is answered exactly once.
    if (!facility || !facility->call(call)) call.answer(std::unexpected(command_not_found_text(call.name)));
}

}  // namespace penmar::platform
