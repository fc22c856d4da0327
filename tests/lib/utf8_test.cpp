/*
 * Runs a UTF-8 validity check over a table of byte strings, one test per row, and compares its
 * answer with the verdict in the row. The refused rows cover distinct ways to break the encoding,
 * from overlong forms to a sequence cut short.
 */
#include "lib/utf8.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct Utf8Case {
    std::string bytes;
    bool valid;
    // GoogleTest finds this by argument-dependent lookup and uses it to show a failing row. The
    // loop variable is unsigned so that 0xC3 prints as c3, not as a sign-extended ffffffc3.
    friend void PrintTo(const Utf8Case& c, std::ostream* os) {
        for (unsigned char b : c.bytes) *os << std::hex << static_cast<int>(b) << ' ';
    }
};

class Utf8Validation : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Validation, MatchesTheStandard) { EXPECT_EQ(penmar::is_valid_utf8(GetParam().bytes), GetParam().valid); }

// A hex escape takes in every hex digit that follows, so "\xA9t" ends before the t, but a letter
// from a to f there would be swallowed.
INSTANTIATE_TEST_SUITE_P(Bytes, Utf8Validation,
                         ::testing::Values(Utf8Case{"", true}, Utf8Case{"plain", true},
                                           Utf8Case{"\xC3\xA9t\xC3\xA9", true},           // été
                                           Utf8Case{"\xE2\x80\x9C", true},                // left quote
                                           Utf8Case{"\xF0\x9F\x98\x80", true},            // emoji
                                           Utf8Case{"\xC0\xAF", false},                   // overlong '/'
                                           Utf8Case{"\xE0\x80\xAF", false},               // overlong
                                           Utf8Case{"\xED\xA0\x80", false},               // surrogate
                                           Utf8Case{"\xF4\x90\x80\x80", false},           // past U+10FFFF
                                           Utf8Case{"\xE2\x80", false},                   // cut short
                                           Utf8Case{"\x80", false},                       // lone continuation
                                           Utf8Case{"\xFF", false}));

}  // namespace
