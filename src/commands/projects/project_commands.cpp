#include "commands/projects/project_commands.hpp"

#include "lib/pending_command.hpp"

namespace penmar {

CommandResult list_projects() { return command_not_built("list_projects"); }

CommandResult create_project(const std::string&, const std::string&) { return command_not_built("create_project"); }

CommandResult open_project(const std::string&) { return command_not_built("open_project"); }

CommandResult rename_project(const std::string&, const std::string&) { return command_not_built("rename_project"); }

}  // namespace penmar
