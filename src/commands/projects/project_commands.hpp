// Projects: list, create, open and rename.
#pragma once

#include "lib/dispatch.hpp"

namespace penmar {

CommandResult list_projects();
CommandResult create_project(const std::string& title, const std::string& genre);
CommandResult open_project(const std::string& project_id);
CommandResult rename_project(const std::string& project_id, const std::string& title);

}  // namespace penmar
