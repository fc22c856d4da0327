// Runs the format validators (epubcheck, qpdf, poppler's tools, pandoc) on exported files.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace penmar::testing {

struct ProgramResult {
    int exit_status = -1;
    std::string output;  // standard output and standard error together
};

// Starts `arguments[0]` (found on PATH) with the rest as its arguments, never through a shell.
ProgramResult run_program(const std::vector<std::string>& arguments);

// How poppler reads a PDF back: as it reads it by default, through a wide crop box that keeps the
// end of a line running past the right edge of the page, in the order the lines were drawn (a line
// with wide gaps in it stays one line, each gap one space), or laid out as on the page (a gap is as
// many spaces as it is wide).
enum class PdfReading { plain, whole_lines, drawn_order, layout };

// The text poppler reads back from a PDF, warnings included (they share the output); a failure of
// pdftotext fails the test.
std::string text_of(const std::filesystem::path& pdf, PdfReading reading = PdfReading::plain);

std::string read_bytes(const std::filesystem::path& path);

}  // namespace penmar::testing
