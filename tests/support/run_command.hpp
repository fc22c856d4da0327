// Runs one command through the real dispatcher and waits for its answer.
#pragma once

#include "lib/dispatch.hpp"

#include <string>

namespace penmar::testing {

// The answer of `name` called with the JSON text `args`; "Command <name> not found" as an error
// when the dispatcher refuses the name.
CommandAnswer run_command(const std::string& name, const std::string& args_json = "{}");

}  // namespace penmar::testing
