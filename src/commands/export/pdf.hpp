// The PDF writer: A4 pages of the four standard Helvetica faces, laid out by `layout_pdf`, with an
// embedded font for each character those faces cannot show.
#pragma once

#include "commands/export/export_model.hpp"
#include "commands/export/pdf_fonts.hpp"

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace penmar {

// The finished document as bytes, with `title` as the document's title. `fonts` are the files to
// embed from for characters beyond WinAnsi.
std::expected<std::string, std::string> build_pdf(const std::vector<ExportChapter>& chapters, std::string_view title,
                                                  const PdfFallbackFonts& fonts = debian_fallback_fonts());

// Writes the document to `path`, replacing any file there atomically. The author is not used.
std::expected<void, std::string> export_pdf(const std::vector<ExportChapter>& chapters, std::string_view title,
                                            const std::filesystem::path& path,
                                            const PdfFallbackFonts& fonts = debian_fallback_fonts());

}  // namespace penmar
