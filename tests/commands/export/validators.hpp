// The real format validators, as the tests run them.
#pragma once

#include "commands/export/programs.hpp"

#include <filesystem>

namespace penmar::testing {

// epubcheck through its Debian wrapper, or through java when the wrapper cannot run the jar.
ProgramResult run_epubcheck(const std::filesystem::path& epub);

}  // namespace penmar::testing
