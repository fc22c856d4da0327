// The EPUB 3 writer.
#pragma once

#include "commands/export/export_model.hpp"

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace penmar {

// The archive of the book, with `identifier` (a UUID text) as its package identifier.
std::expected<std::string, std::string> build_epub(const std::vector<ExportChapter>& chapters, std::string_view title,
                                                   std::string_view author, std::string_view identifier);

// Writes the book to `path` with a fresh random identifier, replacing any file there atomically.
std::expected<void, std::string> export_epub(const std::vector<ExportChapter>& chapters, std::string_view title,
                                             std::string_view author, const std::filesystem::path& path);

}  // namespace penmar
