// The program's arguments, taken once at start and then cleared from the process's command line.
#pragma once

#include <string>
#include <vector>

namespace penmar::platform {

// Keeps a copy of `argv` for `process_arguments` and overwrites every argument after the program's
// own name with NUL bytes in the process's memory. /proc/<pid>/cmdline shows those bytes to every
// local user for as long as the process runs, and a sign-in link carries the hosted service's
// tokens. Called first thing in `main`, before any other thread runs.
void take_process_arguments(int argc, char** argv);

// The arguments taken at start (argument 0 first); none when they were never taken.
const std::vector<std::string>& process_arguments();

}  // namespace penmar::platform
