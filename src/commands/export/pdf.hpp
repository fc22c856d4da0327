// The PDF writer: A4 pages of the four standard Helvetica faces, laid out by `layout_pdf`.
#pragma once

#include "commands/export/export_model.hpp"

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace penmar {

// The finished document as bytes, with `title` as the document's title.
std::expected<std::string, std::string> build_pdf(const std::vector<ExportChapter>& chapters, std::string_view title);

// Writes the document to `path`, replacing any file there atomically. The author is not used.
std::expected<void, std::string> export_pdf(const std::vector<ExportChapter>& chapters, std::string_view title,
                                            const std::filesystem::path& path);

}  // namespace penmar
