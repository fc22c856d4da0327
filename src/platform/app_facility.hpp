// The shell's application queries ("plugin:app|<command>"): the program's name, version and
// identifier from its configuration, the shell's own version (the shell is built into the program,
// so it is the program's), and how the program was packaged. The application events the page may
// listen to through `register_listener` do not occur on this platform, so a listener only gets
// registered.
#pragma once

#include "platform/facility.hpp"

namespace penmar::platform {

class AppFacility final : public Facility {
public:
    std::string_view name() const override { return "app"; }
    std::expected<SetupOutcome, std::string> setup(Shell& shell) override;
    bool call(FacilityCall& call) override;

private:
    Shell* shell_ = nullptr;
};

}  // namespace penmar::platform
