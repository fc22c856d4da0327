/*
 * Checks how a chapter's stored JSON becomes plain text. extract_plain_text walks a value that is
 * already parsed and appends to an output string, while chapter_plain_text takes the raw document
 * and also trims the result, so the walker's cases expect trailing line feeds and the document
 * cases do not. Small builders write nodes with their usual extra keys; the tables use shorter
 * nodes where those keys do not matter. Both routes are then run over the same documents and must
 * agree, with an empty optional standing for a document that cannot be read.
 */
#include "commands/projects/chapter_document.hpp"

#include "lib/files.hpp"

#include <gtest/gtest.h>

namespace penmar {
namespace {

// The text is spliced in as it stands, without JSON escaping. A caller that wants a special
// character passes the JSON escape itself, so "\\t" in the C++ source reaches the document as \t
// and is decoded by the reader.
std::string text_run(const std::string& text, int format = 0) {
    return R"({"detail":0,"format":)" + std::to_string(format) + R"(,"mode":"normal","style":"","text":")" + text +
           R"(","type":"text","version":1})";
}

// Takes nodes already joined with commas; an empty string gives an empty children array.
std::string paragraph(const std::string& children) {
    return R"({"children":[)" + children +
           R"(],"direction":"ltr","format":"","indent":0,"type":"paragraph","version":1,"textFormat":0,"textStyle":""})";
}

std::string document(const std::string& paragraphs) {
    return R"({"root":{"children":[)" + paragraphs + R"(],"direction":"ltr","format":"","indent":0,"type":"root","version":1}})";
}

// The walker's own rules, value by value, before trimming.
TEST(ExtractPlainText, WalkRules) {
    struct Case {
        const char* name;
        std::string value;
        std::string text;
    };
    // A paragraph, heading or quote ends with a line feed only if the output does not already end
    // in one: two empty paragraphs in a row give a single "\n", yet one empty paragraph into empty
    // output still gives its own. A text node without a text key yields nothing, and its children
    // are not tried instead. A node whose type is missing, unknown or not a string is still walked
    // for its children.
    const Case cases[] = {
        {"text node", R"({"type":"text","text":"a"})", "a"},
        {"entity node", R"({"type":"entity","text":"Mara","entityType":"character"})", "Mara"},
        {"text without text key", R"({"type":"text","children":[{"type":"text","text":"x"}]})", ""},
        {"text whose text is a number", R"({"type":"text","text":5})", ""},
        {"ghost", R"({"type":"ghost","version":1,"suggestion":"never"})", ""},
        {"tab and linebreak", R"([{"type":"tab","text":"\t"},{"type":"linebreak"}])", ""},
        {"paragraph ends with a line feed", R"({"type":"paragraph","children":[{"type":"text","text":"a"}]})", "a\n"},
        {"empty paragraph into empty output", R"({"type":"paragraph","children":[]})", "\n"},
        {"no second line feed", R"([{"type":"paragraph"},{"type":"paragraph"}])", "\n"},
        {"heading and quote", R"([{"type":"heading","children":[{"type":"text","text":"H"}]},{"type":"quote","children":[{"type":"text","text":"Q"}]}])", "H\nQ\n"},
        {"other block types add no line feed", R"({"type":"list","children":[{"type":"text","text":"i"}]})", "i"},
        {"missing type", R"({"children":[{"type":"text","text":"x"}]})", "x"},
        {"type not a string", R"({"type":7,"children":[{"type":"text","text":"x"}]})", "x"},
        {"children not an array", R"({"type":"paragraph","children":{"type":"text","text":"x"}})", "x\n"},
        {"keys in sorted order", R"({"children":[{"detail":0,"format":1,"mode":"normal","style":"","text":"b","type":"text","version":1}],"type":"paragraph"})", "b\n"},
        {"scalars", R"([1,"loose",null,true])", ""},
    };
    for (const auto& [name, value, text] : cases) {
        const auto parsed = parse_json(value);
        ASSERT_TRUE(parsed) << name;
        // Must be fresh for each case, because the walker appends and the end of the existing
        // output decides whether a line feed is added.
        std::string out;
        EXPECT_TRUE(extract_plain_text(parsed->value, out)) << name;
        EXPECT_EQ(out, text) << name;
    }
}

TEST(ChapterPlainText, Documents) {
    struct Case {
        const char* name;
        std::string document;
        std::optional<std::string> text;
    };
    // In the first case the walk gives "Hello Mara.\n", the empty paragraph adds nothing after
    // that line feed, and the last paragraph gives "Bye\n", whose line feed is trimmed. The white
    // space case holds characters of one, two and three bytes in UTF-8, so trimming has to go by
    // whole characters and not by bytes.
    const Case cases[] = {
        {"entity between text runs, empty paragraph, second line",
         document(paragraph(text_run("Hello ") + R"(,{"type":"entity","version":1,"text":"Mara","entityType":"character"},)" +
                            text_run(".")) +
                  "," + paragraph("") + "," + paragraph(text_run("Bye"))),
         "Hello Mara.\nBye"},
        {"line break joins words", document(paragraph(text_run("one") + R"(,{"type":"linebreak","version":1},)" + text_run("two"))),
         "onetwo"},
        {"only a ghost", document(paragraph(R"({"type":"ghost","version":1,"suggestion":"and then"})")), ""},
        {"bare array of paragraphs", "[" + paragraph(text_run("a")) + "," + paragraph(text_run("b")) + "]", "a\nb"},
        {"no root key walks the top level", R"({"children":[{"type":"paragraph","children":[{"type":"text","text":"top"}]}]})", "top"},
        {"white space of every kind trimmed",
         document(paragraph(text_run(" \\t\\u00a0\\u2003\\u3000\\u0085word\\u2029\\u202f\\u205f\\r"))), "word"},
        {"zero width no-break space is not white space", document(paragraph(text_run("\\ufeffword"))), "\xEF\xBB\xBFword"},
        {"empty text does not parse", "", std::nullopt},
        {"not JSON", "{\"root\":", std::nullopt},
        {"null", "null", ""},
    };
    // The comparison is between optionals, so "does not parse" and "parses to no text" stay apart:
    // empty input must give nullopt, while the document null must give an empty string.
    for (const auto& [name, text, expected] : cases) EXPECT_EQ(chapter_plain_text(text), expected) << name;
}

TEST(ChapterPlainText, TooDeepCountsAsNotParsing) {
    // Deeper than the walker goes, but within what the reader accepts when reached as a value.
    ordered_json value = {{"type", "text"}, {"text", "deep"}};
    // Each turn wraps the value in an object and an array, so the text ends up more levels down
    // than the walker's limit whatever that constant is. Building the value directly keeps the
    // parser's own depth limit out of this half of the test.
    for (int i = 0; i < max_chapter_document_depth + 5; ++i) value = {{"children", ordered_json::array({value})}};
    std::string out;
    EXPECT_FALSE(extract_plain_text(value, out));

    std::string deep_text;
    // Each turn opens two containers, so the text node lies under 400 of them. The second loop
    // closes them in matching order, which leaves depth as the only reason for nullopt.
    for (int i = 0; i < 200; ++i) deep_text += R"({"children":[)";
    deep_text += R"({"type":"text","text":"deep"})";
    for (int i = 0; i < 200; ++i) deep_text += "]}";
    EXPECT_EQ(chapter_plain_text(deep_text), std::nullopt);
}

// The documents shared with the page's tests: this reader's expected text of each.
TEST(ChapterPlainText, SharedFixtureDocuments) {
    const auto text = read_text_file(PENMAR_SOURCE_DIR "/tests/fixtures/chapter_documents.json");
    ASSERT_TRUE(text) << text.error().text;
    const auto fixture = parse_json(*text);
    ASSERT_TRUE(fixture) << fixture.error().text();
    const auto& documents = fixture->value.at("documents");
    // With an empty list the loop would check nothing and the test would still pass.
    ASSERT_FALSE(documents.empty());
    for (const auto& entry : documents) {
        const auto& expected = entry.at("plainText");
        // The document is stored as a string holding JSON, so it is parsed a second time here. A
        // null plainText marks one that must not parse.
        const auto plain = chapter_plain_text(entry.at("document").get<std::string>());
        if (expected.is_null()) EXPECT_EQ(plain, std::nullopt) << entry.at("name");
        else EXPECT_EQ(plain, expected.get<std::string>()) << entry.at("name");
    }
}

// The reader that streams the document and the walker over the parsed document must agree on
// every document, including which ones do not parse at all.
TEST(ChapterPlainText, StreamingReaderMatchesTheParsedWalk) {
    // The slow route that serves as the reference: parse everything, pick the starting node, walk
    // it, trim. Failing to parse and being nested too deep both become nullopt, as they do in
    // chapter_plain_text.
    auto walked = [](std::string_view text) -> std::optional<std::string> {
        const auto parsed = parse_json(text);
        if (!parsed) return std::nullopt;
        std::string out;
        if (!extract_plain_text(chapter_document_start(parsed->value), out)) return std::nullopt;
        return trim_white_space(out);
    };
    // No expected texts are given, only agreement is checked. Many entries repeat a key or put it
    // late, which is hard for a reader that meets keys one at a time: after "type":"text" a second
    // "type":"list" changes what the node is once its text has been seen. The bracket runs, 128
    // and 129 deep, make both routes switch at the same depth if a limit lies between them.
    std::vector<std::string> documents = {
        R"({"root":{"children":[{"type":"paragraph","children":[]},{"type":"paragraph","children":[{"type":"text","text":"a"}]}]}})",
        R"({"root":[{"type":"paragraph"},{"type":"text","text":"x"},{"type":"quote"}]})",
        R"({"type":"paragraph","children":[{"type":"text","text":"no root"}],"root":"late root wins"})",
        R"({"root":{"type":"paragraph","children":[{"type":"text","text":"first"}]},"root":{"type":"heading","children":[{"type":"text","text":"second"}]}})",
        R"({"root":{"children":[{"type":"text","text":"one","text":"two"},{"text":"t","type":"text","type":"list"}]}})",
        R"({"root":{"children":[{"children":[{"type":"text","text":"dropped"}],"type":"paragraph","children":[{"type":"text","text":"kept"}]}]}})",
        R"({"root":{"children":[{"type":{"nested":"text"},"text":"x","children":[{"type":"text","text":"y"}]}]}})",
        R"({"root":{"children":[{"type":"text","text":["a"]},{"type":"entity","text":"E"},{"type":"paragraph","children":"str"}]}})",
        R"({"root":{"children":[[[{"type":"paragraph","children":[[{"type":"text","text":"deep"}]]}]]]}})",
        R"({"other":{"children":[{"type":"text","text":"under another key"}]},"children":[{"type":"text","text":"top"}]})",
        R"({"root":{"children":[{"type":"paragraph","children":[]},{"type":"heading","children":[{"type":"paragraph","children":[]}]},{"type":"text","text":"after"}]}})",
        R"([{"type":"paragraph","children":[{"type":"linebreak"},{"type":"tab","text":"\t"}]},{"type":"text","text":"b"}])",
        "\"just a string\"", "42", "true", "null", "[]", "{}", " {\"root\":null} ",
        // Not documents at all.
        "", "{", "\xEF\xBB\xBF{}", "{\"root\":1e400}", "{} x", "[1,]", "{\"a\":\"\\ud800\"}", "{\"a\":\"tab\there\"}",
        std::string(128, '[') + std::string(128, ']'), std::string(129, '[') + std::string(129, ']'),
    };
    const auto fixture_text = read_text_file(PENMAR_SOURCE_DIR "/tests/fixtures/chapter_documents.json");
    ASSERT_TRUE(fixture_text);
    // Held in a variable: a range over a member of the parse's temporary result would outlive it.
    const auto fixture = parse_json(*fixture_text);
    ASSERT_TRUE(fixture);
    for (const auto& entry : fixture->value.at("documents")) documents.push_back(entry.at("document"));
    for (const auto& document : documents) EXPECT_EQ(chapter_plain_text(document), walked(document)) << document;
}

TEST(TrimWhiteSpace, KeepsInnerTextAndNonWhiteSpace) {
    EXPECT_EQ(trim_white_space(""), "");
    EXPECT_EQ(trim_white_space(" \n "), "");
    // Both ends carry white space outside ASCII, two bytes at the front and three at the back,
    // while the plain space between the letters has to stay.
    EXPECT_EQ(trim_white_space("\u00a0a b\u1680"), "a b");
    EXPECT_EQ(trim_white_space("\u200bx\u200b"), "\u200bx\u200b");  // zero width space is not White_Space
    // Vertical tab and form feed have the White_Space property; the control character U+001C does
    // not, so it stays.
    EXPECT_EQ(trim_white_space("\x0b\x0c" "x\x1c"), "x\x1c");
}

}  // namespace
}  // namespace penmar
