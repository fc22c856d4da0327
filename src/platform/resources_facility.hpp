// The shell's resource table ("plugin:resources|close"): the page lets go of a resource a facility
// handed it by id, such as an update that `check` offered and that the page will not install.
#pragma once

#include "platform/facility.hpp"

namespace penmar::platform {

class ResourcesFacility final : public ShellFacility {
public:
    std::string_view name() const override { return "resources"; }
    bool call(FacilityCall& call) override;
};

}  // namespace penmar::platform
