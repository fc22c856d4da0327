// The shell's web-view queries ("plugin:webview|<command>"): the web views of the program, the
// position and size of one inside its window, and the developer tools of a development build. The
// program's one web view fills window "main" and carries its label.
#pragma once

#include "platform/facility.hpp"

namespace penmar::platform {

class WebviewFacility final : public Facility {
public:
    std::string_view name() const override { return "webview"; }
    std::expected<SetupOutcome, std::string> setup(Shell& shell) override;
    bool call(FacilityCall& call) override;

private:
    Shell* shell_ = nullptr;
};

}  // namespace penmar::platform
