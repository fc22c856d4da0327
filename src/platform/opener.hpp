// Hands addresses and files to the user's desktop: the default application for an address, and
// the file manager for a file. Programs are always started by GIO from their desktop entries with
// an argument list; nothing goes through a shell. A program started here holds no descriptor of the
// studio's above standard error and has the open-file limit the system gave the studio.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace penmar::platform {

// Opens `uri` in the application the user chose for its scheme.
std::expected<void, std::string> open_with_default_application(const std::string& uri);

// Shows the files selected in the desktop's file manager (its org.freedesktop.FileManager1
// interface on the session bus); when no file manager answers there, opens the first file's folder
// in the default application for folders instead.
std::expected<void, std::string> reveal_in_file_manager(const std::vector<std::filesystem::path>& paths);

inline constexpr int file_manager_call_timeout_ms = 5000;

}  // namespace penmar::platform
