// The shell's window queries ("plugin:window|<command>"): title, sizes, positions, states, theme,
// monitors and the cursor, and the one change the page may ask for, `internal_toggle_maximize`.
// Each command takes the window's `label` and answers for the calling window "main" without one.
#pragma once

#include "platform/facility.hpp"

namespace penmar::platform {

class WindowFacility final : public ShellFacility {
public:
    std::string_view name() const override { return "window"; }
    bool call(FacilityCall& call) override;
};

// The window a call names by its `label` argument, window "main" when it names none.
std::expected<DesktopWindow*, std::string> window_of_call(Shell& shell, const FacilityCall& call);

}  // namespace penmar::platform
