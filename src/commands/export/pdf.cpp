#include "commands/export/pdf.hpp"

#include "commands/export/pdf_layout.hpp"
#include "commands/export/win_ansi.hpp"
#include "lib/files.hpp"

#include <hpdf.h>
#include <hpdf_doc.h>
#include <hpdf_objects.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>

namespace penmar {
namespace {

constexpr float points_per_mm = 2.834646f;

// libharu reports failures through a callback; the first one is the one worth showing.
struct PdfErrors {
    HPDF_STATUS error = HPDF_OK;
    HPDF_STATUS detail = 0;

    std::string text() const {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "PDF writer error 0x%04lX (detail %lu)", static_cast<unsigned long>(error),
                      static_cast<unsigned long>(detail));
        return buffer;
    }
};

void record_error(HPDF_STATUS error, HPDF_STATUS detail, void* user_data) {
    auto* errors = static_cast<PdfErrors*>(user_data);
    // Reading the finished document to its end is reported as an "error" too; it is not one.
    if (error == HPDF_STREAM_EOF) return;
    if (errors->error == HPDF_OK) {
        errors->error = error;
        errors->detail = detail;
    }
}

struct DocDeleter {
    void operator()(HPDF_Doc doc) const { HPDF_Free(doc); }
};

bool is_plain_ascii(std::string_view text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) return false;
    return true;
}

// A PDF text string in UTF-16BE with its byte-order mark: the form every reader understands for
// titles beyond ASCII.
std::string utf16be_with_bom(std::string_view utf8) {
    std::string out = "\xFE\xFF";
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
    const auto length = static_cast<std::int32_t>(utf8.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) c = 0xFFFD;
        UChar units[2];
        std::int32_t count = 0;
        U16_APPEND_UNSAFE(units, count, c);
        for (std::int32_t k = 0; k < count; ++k) {
            out += static_cast<char>(units[k] >> 8);
            out += static_cast<char>(units[k] & 0xFF);
        }
    }
    return out;
}

void set_title(HPDF_Doc doc, std::string_view title) {
    if (title.empty()) return;
    if (is_plain_ascii(title)) {
        HPDF_SetInfoAttr(doc, HPDF_INFO_TITLE, std::string(title).c_str());
        return;
    }
    // libharu takes info strings as C strings, which UTF-16 cannot be; create the entry, then
    // replace its value with the same text as a hexadecimal string holding the UTF-16 bytes.
    if (HPDF_SetInfoAttr(doc, HPDF_INFO_TITLE, "-") != HPDF_OK) return;
    const std::string utf16 = utf16be_with_bom(title);
    HPDF_Binary value = HPDF_Binary_New(doc->mmgr, reinterpret_cast<HPDF_BYTE*>(const_cast<char*>(utf16.data())),
                                        static_cast<HPDF_UINT>(utf16.size()));
    if (value) HPDF_Dict_Add(doc->info, "Title", value);
}

HPDF_Page add_a4_page(HPDF_Doc doc) {
    HPDF_Page page = HPDF_AddPage(doc);
    if (!page) return nullptr;
    HPDF_Page_SetWidth(page, pdf_page_width_mm * points_per_mm);
    HPDF_Page_SetHeight(page, pdf_page_height_mm * points_per_mm);
    return page;
}

}  // namespace

std::expected<std::string, std::string> build_pdf(const std::vector<ExportChapter>& chapters, std::string_view title) {
    const PdfLayout layout = layout_pdf(chapters);

    PdfErrors errors;
    std::unique_ptr<std::remove_pointer_t<HPDF_Doc>, DocDeleter> doc(HPDF_New(record_error, &errors));
    if (!doc) return std::unexpected(std::string("PDF writer error: out of memory"));
    HPDF_SetCompressionMode(doc.get(), HPDF_COMP_ALL);
    set_title(doc.get(), title);

    HPDF_Page page = add_a4_page(doc.get());
    std::array<HPDF_Font, 4> fonts{};
    const std::array<const char*, 4> font_names{"Helvetica-Bold", "Helvetica", "Helvetica-Oblique",
                                                "Helvetica-BoldOblique"};
    for (std::size_t i = 0; i < fonts.size(); ++i) {
        fonts[i] = HPDF_GetFont(doc.get(), font_names[i], "WinAnsiEncoding");
        if (!fonts[i]) return std::unexpected(errors.text());
    }
    if (!page || errors.error != HPDF_OK) return std::unexpected(errors.text());

    std::size_t current_page = 0;
    for (const auto& line : layout.lines) {
        while (current_page < line.page) {
            page = add_a4_page(doc.get());
            if (!page) return std::unexpected(errors.text());
            ++current_page;
        }
        const std::string text = to_win_ansi(line.text);
        HPDF_Page_BeginText(page);
        HPDF_Page_SetFontAndSize(page, fonts[static_cast<std::size_t>(line.face)], line.size_pt);
        HPDF_Page_TextOut(page, line.x_mm * points_per_mm, line.y_mm * points_per_mm, text.c_str());
        HPDF_Page_EndText(page);
    }
    // Pages at the end that only took space (a block of white space) still belong to the document.
    while (current_page + 1 < layout.page_count) {
        if (!add_a4_page(doc.get())) return std::unexpected(errors.text());
        ++current_page;
    }
    if (errors.error != HPDF_OK) return std::unexpected(errors.text());

    if (HPDF_SaveToStream(doc.get()) != HPDF_OK) return std::unexpected(errors.text());
    std::string bytes(HPDF_GetStreamSize(doc.get()), '\0');
    HPDF_UINT32 size = static_cast<HPDF_UINT32>(bytes.size());
    const HPDF_STATUS read = HPDF_ReadFromStream(doc.get(), reinterpret_cast<HPDF_BYTE*>(bytes.data()), &size);
    if ((read != HPDF_OK && read != HPDF_STREAM_EOF) || errors.error != HPDF_OK) return std::unexpected(errors.text());
    bytes.resize(size);
    return bytes;
}

std::expected<void, std::string> export_pdf(const std::vector<ExportChapter>& chapters, std::string_view title,
                                            const std::filesystem::path& path) {
    auto bytes = build_pdf(chapters, title);
    if (!bytes) return std::unexpected(bytes.error());
    return write_file_atomically(path, *bytes, FileAccess::document);
}

}  // namespace penmar
