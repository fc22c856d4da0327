// The URL opener: opens web, mail and telephone addresses in the user's default applications.
#pragma once

#include "platform/facility.hpp"

namespace penmar::platform {

class OpenerFacility final : public Facility {
public:
    std::string_view name() const override { return "opener"; }
    std::vector<std::string> page_scripts() const override;
};

}  // namespace penmar::platform
