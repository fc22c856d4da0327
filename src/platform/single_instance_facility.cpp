#include "platform/single_instance_facility.hpp"

#include "platform/process_arguments.hpp"

#include <iostream>

namespace penmar::platform {

std::expected<SetupOutcome, std::string> SingleInstanceFacility::setup(Shell& shell) {
    const HandOff message{current_working_folder(), process_arguments()};
    auto claim = claim_single_instance(shell.context().config.identifier, message, [this, &shell](HandOff hand_off) {
        if (on_second_instance_)
            on_second_instance_(shell, std::move(hand_off.arguments), std::move(hand_off.working_folder));
    });
    const std::string& product = shell.context().config.product_name;
    if (auto* first = std::get_if<FirstInstance>(&claim)) {
        listener_ = std::move(first->listener);
        return SetupOutcome::carry_on;
    }
    if (std::holds_alternative<HandedOff>(claim)) return SetupOutcome::end_process;
    if (auto* independent = std::get_if<Independent>(&claim)) {
        std::cerr << product << ": running as an independent instance (" << independent->reason << ")\n";
        return SetupOutcome::carry_on;
    }
    // An instance runs but did not take the hand-off. A second one beside it would share its data
    // folder without sharing its write queues, so this start ends instead.
    return std::unexpected("another instance runs but did not take over this start: " +
                           std::get<HandOffUnanswered>(claim).reason);
}

void SingleInstanceFacility::release() {
    if (listener_) listener_->release();
}

}  // namespace penmar::platform
