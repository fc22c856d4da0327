#include "commands/generate/generate_plan.hpp"

#include "lib/pending_command.hpp"

namespace penmar {

CommandResult generate_plan(const GeneratePayload&) { return command_not_built("generate_plan"); }

}  // namespace penmar
