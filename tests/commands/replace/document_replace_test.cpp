/*
 * Runs one table of chapter documents through count_matches and replace_in_document and demands
 * that they agree on which documents parse and on the number of matches. The rules tested are that
 * text counts in text and entity nodes, that nothing below a text node is visited, and that the
 * last of several equal keys wins. Where a rewritten form is given, it must match byte for byte,
 * with keys sorted and no white space.
 */
#include "commands/replace/document_replace.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace penmar {
namespace {

// What the counting read finds and what the rewrite replaces must agree, document by document.
TEST(DocumentReplace, CountsAndRewrites) {
    struct Case {
        const char* name;
        std::string document;
        std::optional<std::uint64_t> count;  // nothing: the document does not parse
        std::string rewritten;               // with "x" replaced by "Y"; empty when not compared
    };
    // The object is a level of its own: 127 arrays around it make 128 levels, which is still read,
    // and the extra pair of brackets below makes 129, which is refused.
    const std::string deep = std::string(127, '[') + R"({"type":"text","text":"x"})" + std::string(127, ']');
    const std::string too_deep = "[" + deep + "]";
    const Case cases[] = {
        {"text and entity nodes", R"([{"type":"text","text":"xx"},{"text":"x","type":"entity","k":1}])", 3,
         R"([{"text":"YY","type":"text"},{"k":1,"text":"Y","type":"entity"}])"},
        {"every member of another object counts", R"({"type":"paragraph","extra":{"type":"text","text":"x"},"b":[{"type":"text","text":"x"}]})",
         2, R"({"b":[{"text":"Y","type":"text"}],"extra":{"text":"Y","type":"text"},"type":"paragraph"})"},
        {"nothing below a text node", R"({"type":"text","text":"a","children":[{"type":"text","text":"x"}]})", 0, ""},
        {"a text node without a text string", R"({"type":"text","text":["x"],"more":{"type":"text","text":"x"}})", 0, ""},
        {"ghost suggestion and tab", R"([{"type":"ghost","suggestion":"x"},{"type":"tab","text":"x"}])", 0, ""},
        {"type that is not a text", R"({"type":["text"],"text":"x"})", 0, ""},
        {"a key given twice counts with its last value",
         R"({"a":{"type":"text","text":"x"},"a":{"type":"text","text":"xx"},"type":"p","type":"text","text":"q"})", 0, ""},
        {"last text and type win", R"({"text":"q","type":"quote","text":"xx","type":"entity"})", 2, R"({"text":"YY","type":"entity"})"},
        {"an earlier duplicate member is forgotten", R"({"a":{"type":"text","text":"xx"},"a":{"type":"text","text":"x"}})", 1,
         R"({"a":{"text":"Y","type":"text"}})"},
        {"128 levels", deep, 1, ""},
        {"129 levels", too_deep, std::nullopt, ""},
        {"byte-order mark", "\xEF\xBB\xBF{\"type\":\"text\",\"text\":\"x\"}", std::nullopt, ""},
        {"a NUL byte after the document", std::string("{\"type\":\"text\",\"text\":\"x\"}\0{", 28), std::nullopt, ""},
        {"empty file", "", std::nullopt, ""},
        {"not JSON", "{\"type\":\"text\",\"text\":\"x\"", std::nullopt, ""},
        {"a number too large", R"({"type":"text","text":"x","n":1e400})", std::nullopt, ""},
        {"numbers stay numbers", R"({"type":"text","text":"x","format":3,"f":1.5,"n":-2,"big":18446744073709551615})", 1,
         R"({"big":18446744073709551615,"f":1.5,"format":3,"n":-2,"text":"Y","type":"text"})"},
        {"escapes as the file form needs them", R"({"type":"text","text":"x\"\\\/\u00e9\u0001\n"})", 1,
         "{\"text\":\"Y\\\"\\\\/\xC3\xA9\\u0001\\n\",\"type\":\"text\"}"},
    };
    const TextMatcher matcher("x", true);
    for (const auto& c : cases) {
        // A document that can't be parsed gives nullopt, which is not the same as 0 for a readable
        // document without matches.
        EXPECT_EQ(count_matches(c.document, matcher), c.count) << c.name;
        const auto rewritten = replace_in_document(c.document, matcher, "Y");
        EXPECT_EQ(rewritten.has_value(), c.count.has_value()) << c.name;
        // Both sides are tested before either is dereferenced, since the EXPECT above does not
        // stop the loop on a mismatch.
        if (!rewritten || !c.count) continue;
        EXPECT_EQ(rewritten->count, *c.count) << c.name;
        if (!c.rewritten.empty()) {
            EXPECT_EQ(rewritten->text, c.rewritten) << c.name;
        }
    }
}

}  // namespace
}  // namespace penmar
