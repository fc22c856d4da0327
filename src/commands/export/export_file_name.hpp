// The name of the export file, made from the export title.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace penmar {

// The longest file name the file systems we write to accept, in bytes.
inline constexpr std::size_t max_file_name_bytes = 255;

// Letters and digits of any script, "-" and the space stay; every other character becomes "_".
// Spaces at the ends are removed, an empty result becomes "Export", and the name is cut at a
// character boundary so that "<name>.<format>" fits in `max_file_name_bytes`.
std::string export_file_name(std::string_view title, std::string_view format);

}  // namespace penmar
