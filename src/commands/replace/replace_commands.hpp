// Find and replace across the text of every chapter of a project.
#pragma once

#include "lib/dispatch.hpp"

#include <string>

namespace penmar {

CommandResult preview_global_replace(const std::string& project_id, const std::string& find, bool case_sensitive);
CommandResult global_replace(const std::string& project_id, const std::string& find, const std::string& replace,
                             bool case_sensitive);

}  // namespace penmar
