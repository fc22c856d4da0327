// Starting the program again in place of the running process.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace penmar::platform {

// The running program's file, as the system knows it. Read it before an update may replace the
// file: afterwards the system names the old, removed file.
std::expected<std::filesystem::path, std::string> executable_path();

// Replaces the process image with `program`, started without the original arguments (a link that
// started this run is not taken again), with the same environment and with no descriptor but
// standard input, output and error, and with the open-file limit the system gave this run. Returns
// only on failure.
std::string restart_program(const std::filesystem::path& program);

}  // namespace penmar::platform
