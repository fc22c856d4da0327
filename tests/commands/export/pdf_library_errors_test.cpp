/*
 * Walks libharu's error numbers from first to last, including any the library leaves undefined
 * between them, and checks that each description is non-empty and shows neither the decimal nor
 * the hexadecimal number.
 */
#include "commands/export/pdf_library_errors.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <hpdf_error.h>

#include <cstdio>
#include <string>

namespace penmar {
namespace {

// Every failure libharu can report reads as words; its numbers never reach the writer.
TEST(PdfLibraryErrors, EveryFailureIsWords) {
    for (HPDF_STATUS error = HPDF_ARRAY_COUNT_ERR; error <= HPDF_INVALID_ICC_COMPONENT_NUM; ++error) {
        const std::string text = describe_pdf_library_error(error, 2);
        char hexadecimal[8];
        std::snprintf(hexadecimal, sizeof hexadecimal, "%04lX", static_cast<unsigned long>(error));
        EXPECT_FALSE(text.empty()) << error;
        for (const std::string& number : {std::string(hexadecimal), std::to_string(error), std::string("0x")})
            EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr(number))) << error;
    }
    // The second argument is a system error number; 2 is ENOENT on Linux, whose message appears in
    // the brackets.
    EXPECT_EQ(describe_pdf_library_error(HPDF_FILE_OPEN_ERROR, 2), "a file could not be opened (No such file or directory)");
}

}  // namespace
}  // namespace penmar
