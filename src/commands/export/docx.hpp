// The DOCX (Office Open XML word-processing) writer.
#pragma once

#include "commands/export/export_model.hpp"

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace penmar {

// The text of "word/document.xml": the title page block, then each chapter's title, its blocks
// and a blank paragraph, with size, bold and italic set directly on the runs.
std::string docx_document_xml(const std::vector<ExportChapter>& chapters, std::string_view title,
                              std::string_view author);

// The whole package as ZIP bytes.
std::expected<std::string, std::string> build_docx(const std::vector<ExportChapter>& chapters, std::string_view title,
                                                   std::string_view author);

// Writes the document to `path`, replacing any file there atomically.
std::expected<void, std::string> export_docx(const std::vector<ExportChapter>& chapters, std::string_view title,
                                             std::string_view author, const std::filesystem::path& path);

}  // namespace penmar
