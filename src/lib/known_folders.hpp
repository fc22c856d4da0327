// The user's folders, found the way the desktop finds them (XDG base and user directories).
// Each answers "unknown path" when it cannot be resolved; nothing here creates a folder.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace penmar {

inline constexpr const char* unknown_path_text = "unknown path";

std::expected<std::filesystem::path, std::string> home_folder();

// $XDG_DATA_HOME, else ~/.local/share, joined with the program's identifier.
std::expected<std::filesystem::path, std::string> app_data_folder();

// The XDG documents folder ($XDG_DOCUMENTS_DIR or user-dirs.dirs); "unknown path" when unset.
std::expected<std::filesystem::path, std::string> documents_folder();

}  // namespace penmar
