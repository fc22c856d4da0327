// What the running instance does when a later start hands over its arguments.
#pragma once

#include "platform/facility.hpp"

#include <string>
#include <vector>

namespace penmar::platform {

// Window "main" is brought to the front (a minimized window stays minimized) and the arguments
// that are links of the program's scheme go to the page as "deep-link://new-url". The working
// folder is not used, and the current deep link does not change.
void on_second_instance(Shell& shell, std::vector<std::string> arguments, std::string working_folder);

}  // namespace penmar::platform
