// The deep-link facility: a link of the program's scheme given to the first start becomes the
// current deep link, which the page asks for with "plugin:deep-link|get_current".
#pragma once

#include "platform/facility.hpp"

#include <optional>
#include <string>
#include <vector>

namespace penmar::platform {

inline constexpr std::string_view deep_link_event = "deep-link://new-url";

class DeepLinkFacility final : public Facility {
public:
    // The arguments are the process's own unless given (for tests).
    explicit DeepLinkFacility(std::optional<std::vector<std::string>> arguments = std::nullopt)
        : arguments_(std::move(arguments)) {}
    std::string_view name() const override { return "deep-link"; }
    std::expected<SetupOutcome, std::string> setup(Shell& shell) override;
    bool call(FacilityCall& call) override;

    // Null, or the list with the first start's link. Set once, at set-up.
    const ordered_json& current() const { return current_; }

private:
    std::optional<std::vector<std::string>> arguments_;
    ordered_json current_ = nullptr;
};

}  // namespace penmar::platform
