/*
 * Compares rewrite_document with a slower route to the same result: parse into nlohmann's model,
 * replace there, write the model out. Both must give the same text and the same count, so the
 * model defines what is right and the tests need no hand-written output. One test uses documents
 * picked for difficult syntax, the other the shared fixture file with several search terms.
 */
#include "commands/replace/document_replace.hpp"
#include "commands/replace/document_rewrite.hpp"
#include "lib/files.hpp"
#include "lib/json_text.hpp"
#include "lib/strict_json.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace penmar {
namespace {

// What the rewrite must give: the document read into nlohmann's sorted objects, the rule applied
// on that model, and the model written in the compact form.
RewrittenDocument reference(std::string_view document_text, const TextMatcher& matcher, std::string_view replacement) {
    // nlohmann::json keeps object members in a std::map, which sorts keys by their bytes and, when
    // parsing, keeps the last value of a repeated key.
    auto document = nlohmann::json::parse(document_text);
    RewrittenDocument expected;
    // Changes the document in place, so the text must be taken after this step.
    expected.count = replace_in_node(document, matcher, replacement);
    expected.text = compact_sorted_json_text(document);
    return expected;
}

void expect_same_as_reference(const std::string& document, const TextMatcher& matcher, std::string_view replacement,
                              const std::string& what) {
    // Tests whether there is a count, not its size, so a readable document with 0 matches passes.
    // An unreadable one ends the helper here, before the parse in reference() could throw on it.
    ASSERT_TRUE(count_matches(document, matcher)) << what << " is not a document the replace reads";
    const auto rewritten = rewrite_document(document, matcher, replacement);
    const auto expected = reference(document, matcher, replacement);
    EXPECT_EQ(rewritten.text, expected.text) << what;
    EXPECT_EQ(rewritten.count, expected.count) << what;
}

// The forms a chapter file can take that a quick rewrite could get wrong.
TEST(DocumentRewrite, WritesWhatTheDocumentModelWrites) {
    const std::vector<std::pair<std::string, std::string>> documents = {
        {"keys sorted by their bytes", R"({"z":1,"é":2,"a":3,"A":4,"":5,"ab":6,"a\u0000":7})"},
        {"keys given twice keep their last value",
         R"({"a":{"type":"text","text":"x"},"a":{"type":"text","text":"xx"},"type":"p","type":"text","text":"q"})"},
        {"last text and type win", R"({"text":"q","type":"quote","text":"xx","type":"entity"})"},
        {"escaped keys and type", R"({"t\u0079pe":"te\u0078t","te\u0078t":"a\u0078\/b","k\"ey":null})"},
        {"escapes in the text", R"({"type":"text","text":"x\"\\\/\u00e9\u0001\n\t\b\f\r\ud83d\ude00x"})"},
        {"characters written as they are", "{\"type\":\"entity\",\"text\":\"\x7f x é 東京 \xF0\x9F\x98\x80\"}"},
        {"numbers", R"({"type":"text","text":"x","a":-0,"b":0,"c":1.0,"d":1e2,"e":1E-7,"f":-12,"g":18446744073709551615,)"
                    R"("h":18446744073709551616,"i":-9223372036854775808,"j":-9223372036854775809,"k":1000000000000000.0,)"
                    R"("l":0.1,"m":-0.0,"n":2.5e-324})"},
        {"literals and empty containers", R"([true,false,null,{},[],[[]],{"a":{}}])"},
        {"white space everywhere", " \n{ \"type\" :\t\"text\" ,\r\n \"text\" : \"x y x\" , \"children\" : [ 1 , { } ] }\n "},
        {"nothing below a text node", R"({"type":"text","text":"a","children":[{"type":"text","text":"x"}]})"},
        {"a text node without a text string", R"({"type":"text","text":["x"],"more":{"type":"text","text":"x"}})"},
        {"a type that is not a text", R"({"type":["text"],"text":"x","inner":{"type":"entity","text":"x"}})"},
        {"ghost and tab", R"([{"type":"ghost","suggestion":"x"},{"type":"tab","text":"x"}])"},
        {"a lone string", R"("x")"},
        {"a lone number", "12"},
    };
    for (const bool case_sensitive : {true, false}) {
        const TextMatcher matcher("x", case_sensitive);
        // The replacement holds a letter beyond ASCII, a quote and a line break, so inserted text
        // has to be escaped as well, not just the text that was there.
        for (const auto& [name, document] : documents) expect_same_as_reference(document, matcher, "Ŷ\"\n", name);
    }
}

// Every document of the shared fixture that the replace reads, with the names it holds.
TEST(DocumentRewrite, WritesTheSharedFixturesAsTheDocumentModelDoes) {
    const auto text = read_text_file(PENMAR_SOURCE_DIR "/tests/fixtures/chapter_documents.json");
    ASSERT_TRUE(text) << text.error().text;
    const auto fixture = nlohmann::json::parse(*text);
    std::size_t compared = 0;
    for (const auto& entry : fixture.at("documents")) {
        const std::string document = entry.at("document");
        // Spelling out the first pair gives the list its element type; the others are then
        // converted to it. The terms include a single letter and a space, which are likely to
        // match often, and İ, whose full lower-case form in Unicode is two code points.
        for (const auto& [find, case_sensitive] : {std::pair{"Mara", true}, {"a", false}, {"İ", false}, {" ", true}}) {
            const TextMatcher matcher(find, case_sensitive);
            // Documents the replace can't read are skipped, as there is no rewrite to compare. A
            // count of 0 is still compared, because the text is written anew either way.
            if (!count_matches(document, matcher)) continue;
            expect_same_as_reference(document, matcher, "", entry.at("name").get<std::string>());
            ++compared;
        }
    }
    // Without this check the test would pass even if every document had been skipped.
    EXPECT_GT(compared, 0u);
}

}  // namespace
}  // namespace penmar
