/*
 * Checks how build_export_blocks turns the JSON text of a chapter document into a list of blocks,
 * each with a kind, a heading level and styled text runs. Short builders make both the documents
 * and the expected blocks, and a table compares complete lists, so an extra or missing run fails.
 * Text that cannot be parsed gives an empty list, not an error. Two further tests tie the function
 * to the strict reader's depth limit and to the plain text recorded in the shared fixture.
 */
#include "commands/export/chapter_blocks.hpp"
#include "commands/export/lexical.hpp"

#include "commands/projects/chapter_document.hpp"
#include "lib/strict_json.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

namespace penmar {
namespace {

using namespace penmar::testing;

// The two flags of a run are bold, then italic.
TextRun plain(const std::string& text) { return {text, false, false}; }
TextRun bold(const std::string& text) { return {text, true, false}; }
TextRun italic(const std::string& text) { return {text, false, true}; }

// Blocks that are not headings carry level 0, which the comparison checks as well.
ExportBlock para(std::vector<TextRun> runs) { return {std::move(runs), BlockKind::Paragraph, 0}; }
ExportBlock head(std::uint8_t level, std::vector<TextRun> runs) { return {std::move(runs), BlockKind::Heading, level}; }

// Line feeds decide where a block is parted. One alone stays inside its run, two or more in a row
// start a new block, and those at the ends are dropped. A line break node counts as one line feed,
// so "one\n" followed by such a node makes two and parts the paragraph, while "a\n \nb" holds
// together because of the space.
TEST(BuildExportBlocks, Documents) {
    // `text` is the whole content of a chapter file; `blocks` is the complete expected result,
    // empty where nothing can be exported.
    struct Case {
        const char* name;
        std::string text;
        std::vector<ExportBlock> blocks;
    };
    // In `format`, 1 is bold and 2 italic, so 3 is both; 8 changes nothing, and -1 and 1.0 count
    // as plain. Heading tags "h2" and "h3" give levels 2 and 3, "h10" gives 0, and a tag that is
    // missing, malformed or not a string gives 1. The last three rows hold a good paragraph next
    // to one fault, which costs the whole document.
    const Case cases[] = {
        {"empty file", "", {}},
        {"not JSON", "{\"root\":", {}},
        {"no root", R"({"children":[)" + paragraph(text_node("x")) + "]}", {}},
        {"root not an object", R"({"root":[1]})", {}},
        {"children not an array", R"({"root":{"children":{}}})", {}},
        {"document is a list", "[" + paragraph(text_node("x")) + "]", {}},
        {"bold then line break then italic", document(paragraph(text_node("Hello", 1) + "," + linebreak_node() + "," + text_node("World", 2))),
         {para({bold("Hello"), plain("\n"), italic("World")})}},
        {"a single line feed stays in its run, those at the ends go", document(paragraph(text_node("\n\nDear Ilse,\nCome home.\n", 2))),
         {para({italic("Dear Ilse,\nCome home.")})}},
        {"line feeds and line breaks in a row part the block, each piece keeps its emphasis",
         document(paragraph(text_node("one\n", 1) + "," + linebreak_node() + "," + text_node("two\nthree\n\n\nfour", 2))),
         {para({bold("one")}), para({italic("two\nthree")}), para({italic("four")})}},
        {"a line of spaces is a line, not a paragraph's end", document(paragraph(text_node("a\n \nb"))), {para({plain("a\n \nb")})}},
        {"parted headings and quotes keep their kind", document(heading("h3", text_node("x\n\ny")) + "," + quote(text_node("q\n\nr"))),
         {head(3, {plain("x")}), head(3, {plain("y")}), {{plain("q")}, BlockKind::Quote, 0}, {{plain("r")}, BlockKind::Quote, 0}}},
        {"format bits", document(paragraph(text_node("a", 3) + "," + text_node("b", 8) + "," + text_node("c", -1))),
         {para({{"a", true, true}, plain("b"), plain("c")})}},
        {"entity between text is plain", document(paragraph(text_node("Ask ", 1) + "," + entity_node("Marcus") + "," + text_node(" now"))),
         {para({bold("Ask "), plain("Marcus"), plain(" now")})}},
        {"ghost and empty text give nothing, a tab node a tab",
         document(paragraph(text_node("a") + "," + ghost_node("never") + "," + tab_node() + "," + text_node("") + "," + text_node("b"))),
         {para({plain("a"), plain("\t"), plain("b")})}},
        {"a tab node stands for one tab whatever its text, and keeps no emphasis",
         document(paragraph(R"({"type":"tab","text":"","format":1},{"type":"tab","format":2,"text":"\t\t"})")),
         {para({plain("\t"), plain("\t")})}},
        {"empty paragraphs vanish",
         document(paragraph("") + "," + paragraph(linebreak_node()) + "," + paragraph(text_node("\n\n")) + "," + paragraph(text_node("x"))),
         {para({plain("x")})}},
        {"heading tags",
         document(heading("h2", text_node("a")) + "," + heading("h10", text_node("b")) + "," + heading("hx", text_node("c")) + "," +
                  heading("", text_node("d")) + "," + R"({"type":"heading","children":[)" + text_node("e") + "]}" + "," +
                  R"({"type":"heading","tag":3,"children":[)" + text_node("f") + "]}"),
         {head(2, {plain("a")}), head(0, {plain("b")}), head(1, {plain("c")}), head(1, {plain("d")}), head(1, {plain("e")}),
          head(1, {plain("f")})}},
        {"quote", document(quote(text_node("q", 2))), {{{italic("q")}, BlockKind::Quote, 0}}},
        {"list items run together",
         document(R"({"type":"list","listType":"bullet","children":[{"type":"listitem","children":[)" + text_node("one") +
                  R"(]},{"type":"listitem","children":[)" + text_node("two") + "]}]}"),
         {para({plain("one"), plain("two")})}},
        {"block without children key", document(R"({"type":"paragraph","text":"x"},5,"loose")"), {}},
        {"unknown and missing types are paragraphs", document(R"({"type":7,"children":[)" + text_node("x") + "]}"), {para({plain("x")})}},
        {"text node is not walked further", document(paragraph(R"({"type":"text","text":"a","children":[)" + text_node("b") + "]}")),
         {para({plain("a")})}},
        {"adjacent runs stay apart", document(paragraph(text_node("a") + "," + text_node("b"))), {para({plain("a"), plain("b")})}},
        {"only children are walked", document(R"({"type":"paragraph","extra":[)" + text_node("hidden") + R"(],"children":[)" +
                                              text_node("shown") + "]}"),
         {para({plain("shown")})}},
        {"a text element's own text is not its block", document(R"({"type":"text","text":"own","children":[)" + text_node("x") + "]}"),
         {para({plain("x")})}},
        {"a key given twice counts with its last value",
         R"({"root":{"children":[]},"root":{"children":[{"type":"heading","tag":"h2","tag":"h3","children":[)"
         R"({"type":"text","text":"a","format":1,"format":2,"type":"entity"}]}]}})",
         {head(3, {plain("a")})}},
        {"values of the wrong kind", document(R"({"type":"heading","tag":["h2"],"children":[{"type":"text","text":["a"]},)"
                                              R"({"type":["text"],"text":"b"},{"type":"text","text":"c","format":1.0}]})"),
         {head(1, {plain("c")})}},
        {"byte-order mark", "\xEF\xBB\xBF" + document(paragraph(text_node("x"))), {}},
        {"trailing comma", document(paragraph(text_node("x")) + ","), {}},
        {"a number too large", document(paragraph(text_node("x")) + R"(,{"n":1e400})"), {}},
    };
    // The row's name is printed on a mismatch, and EXPECT lets the remaining rows run.
    for (const auto& [name, text, blocks] : cases) EXPECT_EQ(build_export_blocks(text), blocks) << name;
}

// The strict reader's depth limit holds: 128 levels read, 129 do not.
TEST(BuildExportBlocks, DepthLimit) {
    // Builds a document exactly `depth` levels deep by wrapping its text node in bare arrays.
    auto nested = [](int depth) {
        // document, root, children, paragraph and children around the lists, the text node inside.
        const int lists = depth - 6;
        // Six levels are fixed, so 128 takes 122 arrays and 129 takes 123. The arrays have no type
        // of their own, yet the text inside them still has to reach the paragraph.
        return R"({"root":{"children":[{"type":"paragraph","children":[)" + std::string(lists, '[') + text_node("deep") +
               std::string(lists, ']') + "]}]}}";
    };
    // Asks the reader itself first: these two lines show that the built text is well formed and
    // that one more level is what makes it fail, not a slip in the builder.
    ASSERT_TRUE(parse_json(nested(128)));
    ASSERT_FALSE(parse_json(nested(129)));
    // At the limit the text comes through as a single plain run, however many arrays surround it.
    EXPECT_EQ(build_export_blocks(nested(128)), std::vector<ExportBlock>{para({plain("deep")})});
    // One level deeper, the refused document gives no blocks at all, not a shortened text.
    EXPECT_TRUE(build_export_blocks(nested(129)).empty());
}

// The export reads the same words as every other reader of chapter documents: on the shared
// fixture of documents the editor writes, the blocks' runs, one line per block, are the plain text
// once the line ends and tabs the export keeps are taken out (the plain text reads on across a line
// break and a tab).
TEST(BuildExportBlocks, AgreesWithThePlainTextOfEditorDocuments) {
    std::ifstream file(std::string(PENMAR_SOURCE_DIR) + "/tests/fixtures/chapter_documents.json");
    // This parser throws on a missing or malformed file, so the test fails there instead of
    // comparing nothing.
    const auto fixture = nlohmann::json::parse(file);
    int compared = 0;
    for (const auto& entry : fixture.at("documents")) {
        if (entry.at("source") == "hand") continue;  // shapes where the export's own block rules differ
        std::string text;
        for (const auto& block : build_export_blocks(entry.at("document").get<std::string>())) {
            // The separator goes in only once there is text, so blocks at the start that leave
            // nothing behind add no empty lines.
            if (!text.empty()) text += '\n';
            // Runs are joined without a separator and lose their line feeds and tabs: bold
            // "Hello", a line break and italic "World" become "HelloWorld".
            for (const auto& run : block.runs)
                for (const char c : run.text)
                    if (c != '\n' && c != '\t') text += c;
        }
        // Trimming removes what may be left at the ends, such as the separator before a last block
        // that held only a tab.
        EXPECT_EQ(trim_white_space(text), entry.at("plainText").get<std::string>()) << entry.at("name");
        ++compared;
    }
    // Guards against a fixture where nearly everything is skipped: at least eleven documents must
    // have been compared.
    EXPECT_GT(compared, 10);
}

}  // namespace
}  // namespace penmar
