// Runs one command through the real dispatcher and waits for its answer.
#pragma once

#include "lib/dispatch.hpp"

#include <chrono>
#include <optional>
#include <string>

namespace penmar::testing {

// The answer of `name` called with the JSON text `args`; "Command <name> not found" as an error
// when the dispatcher refuses the name.
CommandAnswer run_command(const std::string& name, const std::string& args_json = "{}");

// The answer of `name` called with `args` as the page would, waiting at most `limit`; nothing when
// the command has not answered by then.
std::optional<CommandAnswer> run_command_within(const std::string& name, const ordered_json& args,
                                                std::chrono::milliseconds limit);

}  // namespace penmar::testing
