// The shell's resource table ("plugin:resources|close"): the page lets go of a resource a facility
// handed it by id, such as an update that `check` offered and that the page will not install.
#pragma once

#include "platform/facility.hpp"

namespace penmar::platform {

class ResourcesFacility final : public Facility {
public:
    std::string_view name() const override { return "resources"; }
    std::expected<SetupOutcome, std::string> setup(Shell& shell) override;
    bool call(FacilityCall& call) override;

private:
    Shell* shell_ = nullptr;
};

}  // namespace penmar::platform
