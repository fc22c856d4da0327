#include "commands/replace/replace_commands.hpp"

#include "lib/pending_command.hpp"

namespace penmar {

CommandResult preview_global_replace(const std::string&, const std::string&, bool) { return command_not_built("preview_global_replace"); }

CommandResult global_replace(const std::string&, const std::string&, const std::string&, bool) { return command_not_built("global_replace"); }

}  // namespace penmar
