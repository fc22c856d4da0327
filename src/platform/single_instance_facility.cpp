/*
 * Turns the outcome of the claim on the data folder into what this start does next: carry on as
 * the listening instance, carry on alone, end because the start was handed over, or fail. The
 * working folder and arguments are gathered before the claim, since the claim may have to send
 * them. Problems that leave the start able to run go to standard error; the unanswered hand-off
 * alone becomes an error for the caller.
 */
#include "platform/single_instance_facility.hpp"

#include "lib/known_folders.hpp"
#include "platform/process_arguments.hpp"

#include <iostream>

namespace penmar::platform {

std::expected<SetupOutcome, std::string> SingleInstanceFacility::setup(Shell& shell) {
    const std::string& product = shell.context().config.product_name;
    const auto data_folder = app_data_folder(shell.context().config.identifier);
    if (!data_folder) {
        std::cerr << product << ": running as an independent instance (no data folder: " << data_folder.error() << ")\n";
        return SetupOutcome::carry_on;
    }
    const HandOff message{current_working_folder(), process_arguments()};
    // The receiver keeps `this` and a reference to `shell`, and hand-offs reach it from the main
    // loop after setup has returned, so both must outlive the listener.
    auto claim = claim_single_instance(*data_folder, message, [this, &shell](HandOff hand_off) {
        if (on_second_instance_)
            on_second_instance_(shell, std::move(hand_off.arguments), std::move(hand_off.working_folder));
    });
    if (auto* first = std::get_if<FirstInstance>(&claim)) {
        if (!first->not_listening.empty())
            std::cerr << product << ": later starts cannot reach this instance (" << first->not_listening << ")\n";
        listener_ = std::move(first->listener);
        // The folder's descriptor is asked of the listener, so `listener_` is set first. A failure
        // here does not give up the lock.
        if (auto held = HeldDataFolder::hold(listener_->data_folder()))
            held_data_folder_.emplace(std::move(*held));
        else
            std::cerr << product << ": the data folder is addressed by its path (" << held.error() << ")\n";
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

}  // namespace penmar::platform
