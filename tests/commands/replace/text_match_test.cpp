/*
 * Checks how replace_text finds, counts and swaps a term in UTF-8 text, first through a table of
 * cases and then under a Turkish default locale. A row of the table goes through one call, and
 * both halves of the answer, the new text and the number of replacements, are compared with it.
 * Ignoring case means comparing lower-cased forms, so the harder rows turn on letters whose lower
 * case has another length or depends on its place in the word.
 */
#include "commands/replace/text_match.hpp"

#include <gtest/gtest.h>
#include <unicode/locid.h>

namespace penmar {
namespace {

TEST(ReplaceText, Cases) {
    struct Case {
        const char* name;
        std::string text;
        std::string find;
        std::string replacement;
        bool case_sensitive;
        std::string result;
        std::uint64_t count;
    };
    const std::string dotted_capital_i = "\xC4\xB0";    // U+0130, lower case "i" + U+0307
    const std::string i_with_dot_above = "i\xCC\x87";  // "i" + U+0307
    // In the row with i around a dotted capital I, the outer "i" and "I" both lower to "i" and are
    // replaced. U+0130 lowers to two code points, of which "i" would cover just the first, so it
    // stays and the count is 2. Literals such as "\x9F" "e" are split because a hex escape takes
    // in all hex digits that follow it.
    const Case cases[] = {
        {"left to right without overlap", "aaaa", "aa", "b", true, "bb", 2},
        {"an odd rest stays", "aaa", "aa", "b", true, "ba", 1},
        {"ignoring case", "Anna met ANNA", "anna", "Eva", false, "Eva met Eva", 2},
        {"respecting case", "Anna met ANNA", "anna", "Eva", true, "Anna met ANNA", 0},
        {"empty replacement deletes", "a-b-c", "-", "", true, "abc", 2},
        {"one space", "a b  c", " ", "_", true, "a_b__c", 3},
        {"replacement holding the term is not searched again", "aaa", "a", "aa", true, "aaaaaa", 3},
        {"same, ignoring case", "Anna", "anna", "ANNA anna", false, "ANNA anna", 1},
        {"sharp s is not ss", "STRASSE", "stra\xC3\x9F" "e", "x", false, "STRASSE", 0},
        {"sharp s matches itself", "Stra\xC3\x9F" "e", "stra\xC3\x9F" "e", "x", false, "x", 1},
        {"capital sharp s lowers to sharp s", "GRO\xE1\xBA\x9E", "gro\xC3\x9F", "x", false, "x", 1},
        {"dotted capital I matched whole", "x" + dotted_capital_i + "y", i_with_dot_above, "I", false, "xIy", 1},
        {"dotted capital I is not matched by i", "x" + dotted_capital_i + "y", "i", "_", false, "x" + dotted_capital_i + "y", 0},
        {"i around a dotted capital I", "i" + dotted_capital_i + "I", "i", "_", false, "_" + dotted_capital_i + "_", 2},
        {"dotted capital I as the term", dotted_capital_i + " " + i_with_dot_above, dotted_capital_i, "#", false, "# #", 2},
        {"final sigma of the span by itself", "\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x82", "x", false, "x", 1},
        {"small sigma where the span ends", "\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x83", "x", false,
         "\xCE\xA3\xCE\x91\xCE\xA3", 0},
        {"kelvin sign lowers to k", "5 \xE2\x84\xAA", "k", "K", false, "5 K", 1},
        {"non-ASCII respecting case", "\xC3\x9C" "ber \xC3\xBC" "ber", "\xC3\xBC" "ber", "x", true, "\xC3\x9C" "ber x", 1},
        {"non-ASCII ignoring case", "\xC3\x9C" "ber \xC3\xBC" "ber", "\xC3\x9C" "BER", "x", false, "x x", 2},
        {"no match keeps the bytes", "caf\xC3\xA9", "cafe", "x", false, "caf\xC3\xA9", 0},
        {"empty text", "", "a", "b", false, "", 0},
    };
    for (const auto& c : cases) {
        const auto replaced = replace_text(c.text, c.find, c.replacement, c.case_sensitive);
        // The rows share one test, so the name in the message tells which of them failed.
        EXPECT_EQ(replaced.text, c.result) << c.name;
        EXPECT_EQ(replaced.count, c.count) << c.name;
    }
}

// The root locale decides, whatever the default locale is: in Turkish "I" would lower to a
// dotless i and no longer match "i".
TEST(ReplaceText, IgnoresTheDefaultLocale) {
    UErrorCode status = U_ZERO_ERROR;
    // The default locale belongs to the whole process, so the old one is kept here and put back
    // before the results are checked.
    const icu::Locale old = icu::Locale::getDefault();
    icu::Locale::setDefault(icu::Locale("tr", "TR"), status);
    ASSERT_TRUE(U_SUCCESS(status));
    const auto replaced = replace_text("I and i", "i", "x", false);
    // The reverse question: with Turkish rules "I" would lower to U+0131 and count once, with the
    // root rules it lowers to "i" and counts zero.
    const auto dotless = replace_text("I", "\xC4\xB1", "x", false);
    icu::Locale::setDefault(old, status);
    EXPECT_EQ(replaced.text, "x and x");
    EXPECT_EQ(dotless.count, 0U);
}

}  // namespace
}  // namespace penmar
