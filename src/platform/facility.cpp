#include "platform/facility.hpp"

#include <algorithm>

namespace penmar::platform {

void FacilityList::add(std::unique_ptr<Facility> facility) {
    std::erase_if(facilities_, [&](const auto& present) { return present->name() == facility->name(); });
    facilities_.push_back(std::move(facility));
}

std::expected<void, std::string> FacilityList::setup_all(const AppContext& context) const {
    for (const auto& facility : facilities_) {
        auto done = facility->setup(context);
        if (!done) return std::unexpected(std::string(facility->name()) + ": " + done.error());
    }
    return {};
}

std::vector<std::string> FacilityList::page_scripts() const {
    std::vector<std::string> scripts;
    for (const auto& facility : facilities_)
        for (auto& script : facility->page_scripts()) scripts.push_back(std::move(script));
    return scripts;
}

}  // namespace penmar::platform
