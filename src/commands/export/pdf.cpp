#include "commands/export/pdf.hpp"

#include "commands/export/pdf_embedded_fonts.hpp"
#include "commands/export/pdf_layout.hpp"
#include "commands/export/pdf_library_errors.hpp"
#include "commands/export/pdf_text_pieces.hpp"
#include "lib/files.hpp"

#include <hpdf.h>
#include <hpdf_doc.h>
#include <hpdf_objects.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <array>
#include <cstdint>
#include <memory>

namespace penmar {
namespace {

constexpr float points_per_mm = 2.834646f;

// Readers need not take a string longer than this outside the page contents, so a longer export
// title is cut (at a character) to fit the document's title entry.
constexpr std::size_t max_title_bytes = 32767;

struct DocDeleter {
    void operator()(HPDF_Doc doc) const { HPDF_Free(doc); }
};

bool is_plain_ascii(std::string_view text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) return false;
    return true;
}

// A PDF text string in UTF-16BE with its byte-order mark: the form every reader understands for
// titles beyond ASCII. It stops before the character that would take it past `max_bytes`.
std::string utf16be_with_bom(std::string_view utf8, std::size_t max_bytes) {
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
        if (out.size() + 2 * static_cast<std::size_t>(count) > max_bytes) break;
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
        HPDF_SetInfoAttr(doc, HPDF_INFO_TITLE, std::string(title.substr(0, max_title_bytes)).c_str());
        return;
    }
    // libharu takes info strings as C strings, which UTF-16 cannot be; create the entry, then
    // replace its value with the same text as a hexadecimal string holding the UTF-16 bytes.
    if (HPDF_SetInfoAttr(doc, HPDF_INFO_TITLE, "-") != HPDF_OK) return;
    const std::string utf16 = utf16be_with_bom(title, max_title_bytes);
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

class PdfBuilder {
public:
    PdfBuilder(HPDF_Doc doc, const PdfFallbackFonts& fonts, PdfLibraryErrors& errors)
        : doc_(doc), errors_(errors), embedded_(doc, fonts, errors) {}

    std::expected<void, std::string> register_standard_fonts() {
        errors_.set_step("registering the Helvetica fonts");
        const std::array<const char*, 4> names{"Helvetica-Bold", "Helvetica", "Helvetica-Oblique", "Helvetica-BoldOblique"};
        for (std::size_t i = 0; i < standard_.size(); ++i) {
            standard_[i] = HPDF_GetFont(doc_, names[i], "WinAnsiEncoding");
            if (!standard_[i]) return std::unexpected(errors_.text(doc_));
        }
        return {};
    }

    // Adds pages until the document has `count` of them; later lines go on the last one added.
    std::expected<void, std::string> add_pages_until(std::size_t count) {
        while (page_number_ < count) {
            errors_.set_step("adding a page");
            page_ = add_a4_page(doc_);
            if (!page_) return std::unexpected(errors_.text(doc_));
            ++page_number_;
        }
        return {};
    }

    // One line is one text object: its pieces follow each other from the line's start, switching
    // font where the characters need it.
    std::expected<void, std::string> place(const PdfLine& line) {
        auto pieces = split_by_font(line.text, [&](char32_t c) { return embedded_.pick(line.face, c); });
        if (!pieces) return std::unexpected(pieces.error());
        std::vector<HPDF_Font> fonts;
        for (const auto& piece : *pieces) {
            if (!piece.fallback) {
                fonts.push_back(standard_[static_cast<std::size_t>(line.face)]);
                continue;
            }
            auto font = embedded_.font(*piece.fallback);
            if (!font) return std::unexpected(font.error());
            fonts.push_back(*font);
        }
        errors_.set_step("placing text on page " + std::to_string(page_number_));
        HPDF_Font current = fonts.empty() ? standard_[static_cast<std::size_t>(line.face)] : fonts.front();
        HPDF_Page_BeginText(page_);
        HPDF_Page_SetFontAndSize(page_, current, line.size_pt);
        HPDF_Page_MoveTextPos(page_, line.x_mm * points_per_mm, line.y_mm * points_per_mm);
        for (std::size_t i = 0; i < pieces->size(); ++i) {
            if (fonts[i] != current) HPDF_Page_SetFontAndSize(page_, fonts[i], line.size_pt);
            current = fonts[i];
            HPDF_Page_ShowText(page_, (*pieces)[i].text.c_str());
        }
        HPDF_Page_EndText(page_);
        if (errors_.failed()) return std::unexpected(errors_.text(doc_));
        return {};
    }

    std::expected<std::string, std::string> finish() {
        if (auto finished = embedded_.finish(); !finished) return std::unexpected(finished.error());
        errors_.set_step("saving the document");
        if (HPDF_SaveToStream(doc_) != HPDF_OK) return std::unexpected(errors_.text(doc_));
        std::string bytes(HPDF_GetStreamSize(doc_), '\0');
        HPDF_UINT32 size = static_cast<HPDF_UINT32>(bytes.size());
        const HPDF_STATUS read = HPDF_ReadFromStream(doc_, reinterpret_cast<HPDF_BYTE*>(bytes.data()), &size);
        if ((read != HPDF_OK && read != HPDF_STREAM_EOF) || errors_.failed()) return std::unexpected(errors_.text(doc_));
        bytes.resize(size);
        return bytes;
    }

private:
    HPDF_Doc doc_;
    PdfLibraryErrors& errors_;
    PdfEmbeddedFonts embedded_;
    std::array<HPDF_Font, 4> standard_{};
    HPDF_Page page_ = nullptr;
    std::size_t page_number_ = 0;
};

}  // namespace

std::expected<std::string, std::string> build_pdf(const std::vector<ExportChapter>& chapters, std::string_view title,
                                                  const PdfFallbackFonts& fonts) {
    const PdfLayout layout = layout_pdf(chapters);

    PdfLibraryErrors errors;
    std::unique_ptr<std::remove_pointer_t<HPDF_Doc>, DocDeleter> doc(HPDF_New(PdfLibraryErrors::record, &errors));
    if (!doc) return std::unexpected(std::string("The PDF could not be made: there is not enough memory."));
    HPDF_SetCompressionMode(doc.get(), HPDF_COMP_ALL);
    errors.set_step("setting the document's title");
    set_title(doc.get(), title);

    PdfBuilder builder(doc.get(), fonts, errors);
    if (auto added = builder.add_pages_until(1); !added) return std::unexpected(added.error());
    if (auto registered = builder.register_standard_fonts(); !registered) return std::unexpected(registered.error());

    for (const auto& line : layout.lines) {
        if (auto added = builder.add_pages_until(line.page + 1); !added) return std::unexpected(added.error());
        if (auto placed = builder.place(line); !placed) return std::unexpected(placed.error());
    }
    // Pages at the end that only took space (a block of white space) still belong to the document.
    if (auto added = builder.add_pages_until(layout.page_count); !added) return std::unexpected(added.error());
    return builder.finish();
}

std::expected<void, std::string> export_pdf(const std::vector<ExportChapter>& chapters, std::string_view title,
                                            const std::filesystem::path& path, const PdfFallbackFonts& fonts) {
    auto bytes = build_pdf(chapters, title, fonts);
    if (!bytes) return std::unexpected(bytes.error());
    return write_file_atomically(path, *bytes, FileAccess::document);
}

}  // namespace penmar
