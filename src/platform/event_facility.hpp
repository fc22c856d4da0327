// The shell's own event calls. Every event reaches every page of the program, so registering a
// listener only hands the page an id; the page keeps its handlers itself.
#pragma once

#include "platform/facility.hpp"

#include <cstdint>

namespace penmar::platform {

class EventFacility final : public ShellFacility {
public:
    std::string_view name() const override { return "event"; }
    bool call(FacilityCall& call) override;

private:
    std::uint64_t next_listener_id_ = 1;
};

}  // namespace penmar::platform
