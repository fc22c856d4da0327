// The path from the process entry to the running window.
#pragma once

namespace penmar::platform {

// Assembles the application and runs it until window "main" is closed. Returns the exit status.
int run();

}  // namespace penmar::platform
