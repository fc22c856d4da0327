// The shell's web-view queries ("plugin:webview|<command>"): the web views of the program, the
// position and size of one inside its window, and the developer tools of a development build. The
// program's one web view fills window "main" and carries its label.
#pragma once

#include "platform/facility.hpp"

namespace penmar::platform {

class WebviewFacility final : public ShellFacility {
public:
    std::string_view name() const override { return "webview"; }
    bool call(FacilityCall& call) override;
};

}  // namespace penmar::platform
