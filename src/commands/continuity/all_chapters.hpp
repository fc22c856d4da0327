// The plain text of every chapter of a project, in chapter order.
#pragma once

#include "lib/dispatch.hpp"

namespace penmar {

CommandResult load_all_chapters(const std::string& project_id);

}  // namespace penmar
