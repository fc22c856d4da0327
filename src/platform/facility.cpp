/*
 * Keeps the facilities in one ordered, owning list that set-up, script collection and lookup all
 * walk from the front. It also splits a call's name into the facility to look up and the command
 * to give it.
 */
#include "platform/facility.hpp"

#include <algorithm>

namespace penmar::platform {

void FacilityList::add(std::unique_ptr<Facility> facility) {
    // A replacement goes to the end, not into the old place: adding a new "a" to a, b gives b, a.
    // The old facility is destroyed, so a pointer that find returned for it dangles.
    std::erase_if(facilities_, [&](const auto& present) { return present->name() == facility->name(); });
    facilities_.push_back(std::move(facility));
}

std::expected<SetupOutcome, std::string> FacilityList::setup_all(Shell& shell) const {
    for (const auto& facility : facilities_) {
        auto done = facility->setup(shell);
        // Facilities set up before the failing one are not undone, and later ones are not started.
        if (!done) return std::unexpected(std::string(facility->name()) + ": " + done.error());
        if (*done == SetupOutcome::end_process) return SetupOutcome::end_process;
    }
    return SetupOutcome::carry_on;
}

std::vector<std::string> FacilityList::page_scripts() const {
    std::vector<std::string> scripts;
    for (const auto& facility : facilities_)
        for (auto& script : facility->page_scripts()) scripts.push_back(std::move(script));
    return scripts;
}

Facility* FacilityList::find(std::string_view name) const {
    const auto found = std::find_if(facilities_.begin(), facilities_.end(),
                                    [&](const auto& facility) { return facility->name() == name; });
    return found == facilities_.end() ? nullptr : found->get();
}

bool FacilityList::close_resource(std::uint32_t rid) const {
    // Stops at the first facility that held the id, so a later one holding the same id keeps its
    // resource.
    return std::any_of(facilities_.begin(), facilities_.end(),
                       [rid](const auto& facility) { return facility->close_resource(rid); });
}

bool split_facility_command(std::string_view name, std::string& facility, std::string& command) {
    constexpr std::string_view prefix = "plugin:";
    if (!name.starts_with(prefix)) return false;
    name.remove_prefix(prefix.size());
    // Later bars stay in the command: "plugin:a|b|c" gives "a" and "b|c". Both outputs are written
    // only on success, and either may be empty.
    const auto bar = name.find('|');
    if (bar == std::string_view::npos) return false;
    facility = std::string(name.substr(0, bar));
    command = std::string(name.substr(bar + 1));
    return true;
}

}  // namespace penmar::platform
