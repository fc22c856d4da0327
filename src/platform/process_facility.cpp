#include "platform/process_facility.hpp"

#include "platform/process_restart.hpp"

namespace penmar::platform {

std::expected<SetupOutcome, std::string> ProcessFacility::setup(Shell& shell) {
    ShellFacility::setup(shell);
    auto program = executable_path();
    if (!program) return std::unexpected(program.error());
    program_ = std::move(*program);
    return SetupOutcome::carry_on;
}

bool ProcessFacility::call(FacilityCall& call) {
    if (call.command != "restart") return false;
    // The page's pending work and running commands finish first. The single instance's lock and
    // socket are close-on-exec: the new image takes them again, and a restart that fails keeps them,
    // so no later start runs beside this one. Only a failure answers.
    shell_->prepare_restart([program = program_, answer = std::move(call.answer)] {
        answer(std::unexpected(restart_program(program)));
    });
    return true;
}

}  // namespace penmar::platform
