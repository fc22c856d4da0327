// Runs the format validators (epubcheck, qpdf, poppler's tools, pandoc) on exported files.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace penmar::testing {

struct ProgramResult {
    int exit_status = -1;
    std::string output;  // standard output and standard error together
};

// Starts `arguments[0]` (found on PATH) with the rest as its arguments, never through a shell.
ProgramResult run_program(const std::vector<std::string>& arguments);

std::string read_bytes(const std::filesystem::path& path);

}  // namespace penmar::testing
