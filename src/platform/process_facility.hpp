// Process control: restarting the program (after an update has been installed).
#pragma once

#include "platform/facility.hpp"

#include <filesystem>

namespace penmar::platform {

class ProcessFacility final : public ShellFacility {
public:
    std::string_view name() const override { return "process"; }
    std::expected<SetupOutcome, std::string> setup(Shell& shell) override;
    bool call(FacilityCall& call) override;

private:
    std::filesystem::path program_;
};

}  // namespace penmar::platform
