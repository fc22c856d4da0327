// Ids that become file or folder names pass this check before any path is built from them.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace penmar {

inline constexpr const char* invalid_path_id_text = "Invalid id: not a plain file name";

// Refuses "", ".", "..", anything with '/', '\\' or ':', and NUL or other control characters.
std::expected<void, std::string> check_path_id(std::string_view id);

}  // namespace penmar
