// The user's folders, found the way the desktop finds them (XDG base and user directories).
// Each answers "unknown path" when it cannot be resolved; nothing here creates a folder.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace penmar {

inline constexpr const char* unknown_path_text = "unknown path";

// What the environment variable `name` holds when that is an absolute path; "" otherwise.
std::string environment_folder(const char* name);

std::expected<std::filesystem::path, std::string> home_folder();

// An XDG base folder: what `variable` holds when that is an absolute path, else `under_home` below
// the home folder.
std::expected<std::filesystem::path, std::string> xdg_base_folder(const char* variable,
                                                                  const std::filesystem::path& under_home);

// $XDG_DATA_HOME, else ~/.local/share, joined with the program's identifier (or `identifier`).
std::expected<std::filesystem::path, std::string> app_data_folder();
std::expected<std::filesystem::path, std::string> app_data_folder(std::string_view identifier);

// The XDG documents folder ($XDG_DOCUMENTS_DIR or user-dirs.dirs); "unknown path" when unset.
std::expected<std::filesystem::path, std::string> documents_folder();

}  // namespace penmar
