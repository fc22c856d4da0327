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

// The text poppler reads back from a PDF, warnings included (they share the output); a failure of
// pdftotext fails the test. `whole_lines` reads through a wide crop box, which keeps the end of a
// line that runs past the right edge of the page.
std::string text_of(const std::filesystem::path& pdf, bool whole_lines = false);

std::string read_bytes(const std::filesystem::path& path);

}  // namespace penmar::testing
