// What libharu's failures mean, in words for the writer. libharu reports a failure as a number
// through a callback; the number itself never reaches the writer.
#pragma once

#include <hpdf.h>

#include <string>
#include <string_view>

namespace penmar {

// Why libharu refused something, as the end of a sentence: "it ran out of memory".
std::string describe_pdf_library_error(HPDF_STATUS error, HPDF_STATUS detail);

// Keeps the first failure libharu reports for a document, with the step that was under way: after
// one failure libharu refuses every later call, so only the first says what went wrong.
class PdfLibraryErrors {
public:
    static void record(HPDF_STATUS error, HPDF_STATUS detail, void* user_data);

    // What the document is being asked to do now, as a phrase: "placing text on page 3".
    void set_step(std::string step) { step_ = std::move(step); }
    bool failed() const { return error_ != HPDF_OK; }
    // "The PDF could not be made while placing text on page 3: it ran out of memory." Some of
    // libharu's inner calls fail without calling back; the document still holds their failure.
    std::string text(HPDF_Doc doc) const;
    // The same sentence for a failure libharu knows nothing of, in the step under way now, with
    // `reason` as its end: "the file could not be read as the font loaded before".
    std::string text_for_reason(std::string_view reason) const { return sentence(step_, reason); }

private:
    static std::string sentence(std::string_view step, std::string_view reason);

    HPDF_STATUS error_ = HPDF_OK;
    HPDF_STATUS detail_ = 0;
    std::string step_;
    std::string failed_step_;
};

}  // namespace penmar
