// The single-instance facility: the first start on the identifier's data folder keeps running and
// receives the working folder and arguments of every later start, which hands them over and ends.
#pragma once

#include "lib/held_data_folder.hpp"
#include "platform/facility.hpp"
#include "platform/single_instance.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace penmar::platform {

// Called on the main thread of the running instance with a later start's arguments (argument 0
// first) and working folder.
using SecondInstanceCallback =
    std::function<void(Shell& shell, std::vector<std::string> arguments, std::string working_folder)>;

class SingleInstanceFacility final : public Facility {
public:
    explicit SingleInstanceFacility(SecondInstanceCallback on_second_instance)
        : on_second_instance_(std::move(on_second_instance)) {}
    std::string_view name() const override { return "single-instance"; }
    std::expected<SetupOutcome, std::string> setup(Shell& shell) override;

private:
    SecondInstanceCallback on_second_instance_;
    std::unique_ptr<SingleInstanceListener> listener_;
    // The project store works in the folder the instance locked, wherever it is moved. Let go of
    // before the lock.
    std::optional<HeldDataFolder> held_data_folder_;
};

}  // namespace penmar::platform
