// The shell's application queries ("plugin:app|<command>"): the program's name, version and
// identifier from its configuration, the shell's own version (the shell is built into the program,
// so it is the program's), and how the program was packaged. The application events the page may
// listen to through `register_listener` do not occur on this platform, so a listener only gets
// registered.
#pragma once

#include "platform/facility.hpp"

namespace penmar::platform {

class AppFacility final : public ShellFacility {
public:
    std::string_view name() const override { return "app"; }
    bool call(FacilityCall& call) override;
};

}  // namespace penmar::platform
