/*
 * Turns libharu status numbers into sentences a writer can read. `record` runs as the document's
 * error callback and stores the first real failure in the `PdfLibraryErrors` object it is handed,
 * with the step set at that moment. `text` later words that failure, or the one the document
 * itself holds when the callback stored none. Both ways end in `sentence`, so every message has
 * the same shape.
 */
#include "commands/export/pdf_library_errors.hpp"

#include <hpdf_error.h>

#include <cstring>

namespace penmar {

// Statuses with the same meaning for the writer share one phrase. Each phrase has no capital and
// no full stop, because `sentence` puts it after a colon and adds the stop.
std::string describe_pdf_library_error(HPDF_STATUS error, HPDF_STATUS detail) {
    switch (error) {
    case HPDF_FAILD_TO_ALLOC_MEM:
        return "it ran out of memory";
    case HPDF_FILE_OPEN_ERROR:
        // The detail of a file that cannot be opened is the system's error number.
        return "a file could not be opened (" + std::string(std::strerror(static_cast<int>(detail))) + ")";
    case HPDF_FILE_IO_ERROR:
        return "a file could not be read";
    case HPDF_TTF_INVALID_FOMAT:
    case HPDF_INVALID_TTC_FILE:
    case HPDF_TTF_MISSING_TABLE:
        return "the file is not a TrueType font it can read";
    case HPDF_TTF_INVALID_CMAP:
        return "the font has no Unicode character map it can read";
    case HPDF_INVALID_FONTDEF_DATA:
        return "the font has no characters it can use";
    case HPDF_TTF_CANNOT_EMBEDDING_FONT:
        return "the font's licence does not allow embedding it in a document";
    case HPDF_INVALID_TTC_INDEX:
        return "the font collection holds no font at the place asked for";
    case HPDF_STRING_OUT_OF_RANGE:
    case HPDF_BINARY_LENGTH_ERR:
        return "a text was longer than the 65,535 bytes it takes at once";
    case HPDF_ZLIB_ERROR:
        return "compressing the document failed";
    case HPDF_ARRAY_COUNT_ERR:
    case HPDF_DICT_COUNT_ERR:
    case HPDF_XREF_COUNT_ERR:
        return "the document grew past the number of parts it can hold";
    case HPDF_REAL_OUT_OF_RANGE:
    case HPDF_PAGE_OUT_OF_RANGE:
        return "a position or size was outside the range it accepts";
    default:
        return "the PDF library failed without saying why";
    }
}

// Static because libharu takes a plain function pointer; `user_data` must be the
// `PdfLibraryErrors` object, as the cast is unchecked.
void PdfLibraryErrors::record(HPDF_STATUS error, HPDF_STATUS detail, void* user_data) {
    auto* errors = static_cast<PdfLibraryErrors*>(user_data);
    // Reading the finished document to its end is reported as an "error" too; it is not one.
    if (error == HPDF_STREAM_EOF || errors->failed()) return;
    errors->error_ = error;
    errors->detail_ = detail;
    // A copy, so a later `set_step` cannot change which step gets the blame.
    errors->failed_step_ = errors->step_;
}

std::string PdfLibraryErrors::sentence(std::string_view step, std::string_view reason) {
    std::string text = "The PDF could not be made";
    // With no step set, the "while" part is left out: "The PDF could not be made: it ran out of
    // memory."
    if (!step.empty()) text += " while " + std::string(step);
    return text + ": " + std::string(reason) + ".";
}

std::string PdfLibraryErrors::text(HPDF_Doc doc) const {
    const HPDF_STATUS error = failed() ? error_ : HPDF_GetError(doc);
    const HPDF_STATUS detail = failed() ? detail_ : HPDF_GetErrorDetail(doc);
    return sentence(failed() ? failed_step_ : step_, describe_pdf_library_error(error, detail));
}

}  // namespace penmar
