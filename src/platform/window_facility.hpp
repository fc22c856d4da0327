// The shell's window queries ("plugin:window|<command>"): title, sizes, positions, states, theme,
// monitors and the cursor, and the one change the page may ask for, `internal_toggle_maximize`.
// Each command takes the window's `label` and answers for the calling window "main" without one.
#pragma once

#include "platform/facility.hpp"

#include <functional>

namespace penmar::platform {

class WindowFacility final : public ShellFacility {
public:
    std::string_view name() const override { return "window"; }
    bool call(FacilityCall& call) override;
};

// A command of the window and web-view facilities: its answer, from the running shell.
using ShellCommand = std::function<CommandResult(Shell&, const FacilityCall&)>;

// The command that answers from the window the call names by its `label` argument, window "main"
// when it names none; an error when no window has that label.
ShellCommand window_command(std::function<CommandResult(DesktopWindow&, const FacilityCall&)> answer);

}  // namespace penmar::platform
