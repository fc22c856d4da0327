// A built-in facility that this program does not have: the page may call its commands, and each
// call is answered "The <facility> facility is not available in Penmar Studio". The program shows
// no menu and no tray icon, and nothing in it takes an image from the page.
#pragma once

#include "platform/facility.hpp"

#include <string>

namespace penmar::platform {

class UnavailableFacility final : public Facility {
public:
    explicit UnavailableFacility(std::string name) : name_(std::move(name)) {}
    std::string_view name() const override { return name_; }
    bool call(FacilityCall& call) override;

private:
    std::string name_;
};

std::string facility_not_available_text(std::string_view facility);

}  // namespace penmar::platform
