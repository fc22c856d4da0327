#include "commands/projects/record_commands.hpp"

#include "lib/pending_command.hpp"

namespace penmar {

CommandResult load_style_profile(const std::string&) { return command_not_built("load_style_profile"); }

CommandResult save_style_profile(const std::string&, const std::string&) { return command_not_built("save_style_profile"); }

CommandResult load_preferences(const std::string&) { return command_not_built("load_preferences"); }

CommandResult save_preferences(const std::string&, const std::string&) { return command_not_built("save_preferences"); }

CommandResult load_chat_memory(const std::string&) { return command_not_built("load_chat_memory"); }

CommandResult save_chat_memory(const std::string&, const std::string&) { return command_not_built("save_chat_memory"); }

}  // namespace penmar
