// The URL opener: opens web, mail and telephone addresses in the user's default applications and
// shows exported files in the file manager.
#pragma once

#include "platform/facility.hpp"

#include <optional>
#include <string>
#include <vector>

namespace penmar::platform {

class OpenerFacility final : public Facility {
public:
    std::string_view name() const override { return "opener"; }
    std::vector<std::string> page_scripts() const override;
    bool call(FacilityCall& call) override;
};

// Whether `open_url` may open `url` (and with which program): the opener's scope allows every
// address that begins with "mailto:", "tel:", "http://" or "https://", compared case-sensitively.
// The page never names a program, so one that is named is refused too. The error is
// "Not allowed to open url <url>", with " with <program>" when one was named.
std::expected<void, std::string> check_open_url(const std::string& url, const std::optional<std::string>& with);

}  // namespace penmar::platform
