// A facility: a self-contained extension of the window shell (URL opener, single instance, deep
// links, self-update, process control) with its own page scripts and its own set-up.
#pragma once

#include "platform/app_context.hpp"

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace penmar::platform {

class Facility {
public:
    virtual ~Facility() = default;

    // The registered name; the page reaches the facility's commands as "plugin:<name>|<command>".
    virtual std::string_view name() const = 0;

    // Scripts added to every load of the page, before the page's own scripts run.
    virtual std::vector<std::string> page_scripts() const { return {}; }

    // Runs while the application is built, before any window exists. An error stops the start.
    virtual std::expected<void, std::string> setup(const AppContext&) { return {}; }
};

// The facilities in the order they were added.
class FacilityList {
public:
    // Adds a facility after the others; one with the name of an earlier one replaces it.
    void add(std::unique_ptr<Facility> facility);

    // Sets the facilities up one after another in their order and stops at the first error.
    std::expected<void, std::string> setup_all(const AppContext& context) const;

    std::vector<std::string> page_scripts() const;

    const std::vector<std::unique_ptr<Facility>>& facilities() const { return facilities_; }

private:
    std::vector<std::unique_ptr<Facility>> facilities_;
};

}  // namespace penmar::platform
