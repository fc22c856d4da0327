/*
 * Judges an id by its bytes alone, without touching the file system.
 */
#include "lib/path_id.hpp"

namespace penmar {

std::expected<void, std::string> check_path_id(std::string_view id) {
    if (id.empty() || id == "." || id == "..") return std::unexpected(invalid_path_id_text);
    // Unsigned, so bytes of non-ASCII letters (0x80 and up) do not compare below 0x20.
    for (unsigned char c : id)
        if (c == '/' || c == '\\' || c == ':' || c < 0x20 || c == 0x7F) return std::unexpected(invalid_path_id_text);
    return {};
}

}  // namespace penmar
