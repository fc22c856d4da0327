// The shell's own event calls. Every event reaches every page of the program, so registering a
// listener only hands the page an id; the page keeps its handlers itself.
#pragma once

#include "platform/facility.hpp"

#include <cstdint>

namespace penmar::platform {

class EventFacility final : public Facility {
public:
    std::string_view name() const override { return "event"; }
    std::expected<SetupOutcome, std::string> setup(Shell& shell) override;
    bool call(FacilityCall& call) override;

private:
    Shell* shell_ = nullptr;
    std::uint64_t next_listener_id_ = 1;
};

}  // namespace penmar::platform
