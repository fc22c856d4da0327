/*
 * Writes a project's meta.json and .lexical chapter files into a temporary home, runs
 * load_all_chapters by name and compares its whole answer as text. The fixture's put functions lay
 * out the files, and load folds success and failure into one string. The tests separate two
 * outcomes: a chapter that cannot give text is left out quietly, while unreadable meta or an id
 * that is no plain file name fails the whole call. The last test runs the shared fixture documents
 * through the same path.
 */
#include "lib/files.hpp"
#include "lib/path_id.hpp"
#include "support/run_command.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

namespace penmar::testing {
namespace {

namespace fs = std::filesystem;

// `inline_nodes` is raw JSON, one node or several joined by commas, placed inside the only
// paragraph of the root.
std::string paragraph_document(const std::string& inline_nodes) {
    return R"({"root":{"children":[{"children":[)" + inline_nodes +
           R"(],"direction":"ltr","format":"","indent":0,"type":"paragraph","version":1,"textFormat":0,"textStyle":""}],)"
           R"("direction":"ltr","format":"","indent":0,"type":"root","version":1}})";
}

// The text goes in unescaped, so callers can pass JSON escapes or invalid bytes on purpose; a bare
// quote in it would break the document.
std::string text_node(const std::string& text) {
    return R"({"detail":0,"format":0,"mode":"normal","style":"","text":")" + text + R"(","type":"text","version":1})";
}

class AllChaptersTest : public ::testing::Test {
protected:
    // gtest builds a new fixture for each TEST_F, so no test sees another's files.
    TempHome home;

    fs::path project() const { return home.data_folder() / "penmar" / "projects" / "p"; }

    // ASSERT leaves only this helper: a failed write marks the test as failed, but the test body
    // runs on.
    void put(const fs::path& path, std::string_view bytes) const {
        ASSERT_TRUE(create_folders(path.parent_path()));
        ASSERT_TRUE(write_file_atomically(path, bytes));
    }
    void put_meta(const ordered_json& chapters) const {
        // Only "chapters" is read, so the other fields of the record may be missing.
        put(project() / "meta.json", ordered_json{{"id", "p"}, {"chapters", chapters}}.dump(2));
    }
    void put_chapter(const std::string& id, std::string_view bytes) const {
        put(project() / "chapters" / (id + ".lexical"), bytes);
    }
    // The "error: " prefix keeps a failure from passing for an answer, so tests can compare one
    // string either way.
    std::string load(const std::string& project_id = "p") const {
        const auto answer = run_command("load_all_chapters", ordered_json{{"projectId", project_id}}.dump());
        return answer ? *answer : "error: " + answer.error();
    }
};

TEST_F(AllChaptersTest, SkipRules) {
    // Each row tries one rule. An id that is missing, empty or not a string drops the row, and so
    // does a file that is missing or yields no text. A title that is missing or not a string
    // becomes "Untitled", but an empty one stays empty.
    put_meta(ordered_json::parse(R"([
        {"id": "a", "title": "A", "order": 9},
        {"id": 7, "title": "number id"},
        {"title": "no id"},
        {"id": "", "title": "empty id"},
        "not an object",
        {"id": "untitled"},
        {"id": "empty-title", "title": ""},
        {"id": "number-title", "title": 5},
        {"id": "no-file"},
        {"id": "empty-file"},
        {"id": "not-json"},
        {"id": "latin1"},
        {"id": "folder"},
        {"id": "ghost-only"},
        {"id": "spaces-only"},
        {"id": "entity", "title": "E", "order": 0}
    ])"));
    // The spaces at both ends are trimmed from the answer.
    put_chapter("a", paragraph_document(text_node("  Alpha  ")));
    for (const char* id : {"untitled", "empty-title", "number-title"}) put_chapter(id, paragraph_document(text_node(id)));
    // The file for id 7 exists, so the row can only be dropped because its id is a number, not for
    // want of a file.
    put_chapter("7", paragraph_document(text_node("never read")));
    put_chapter("empty-file", "");
    put_chapter("not-json", "{\"root\":");
    // A lone 0xE9 byte is not valid UTF-8, so this document cannot be read although its JSON
    // structure is whole.
    put_chapter("latin1", paragraph_document(text_node("caf\xe9")));
    // A folder stands where the file should be: the path exists but cannot be read as a file.
    ASSERT_TRUE(create_folders(project() / "chapters" / "folder.lexical"));
    put_chapter("ghost-only", paragraph_document(R"({"type":"ghost","version":1,"suggestion":"never text"})"));
    // The doubled backslashes leave JSON escapes in the file; decoded, they are a tab and a
    // no-break space, so nothing remains after trimming.
    put_chapter("spaces-only", paragraph_document(text_node(" \\t \\u00a0 ")));
    // An entity adds its text to the sentence, giving "Ask Mara", where the ghost node above adds
    // nothing.
    put_chapter("entity", paragraph_document(text_node("Ask ") +
                                             R"(,{"type":"entity","version":1,"text":"Mara","entityType":"character"})"));

    // In the order of the array, not of the `order` fields; keys id, title, text.
    EXPECT_EQ(load(), R"([{"id":"a","title":"A","text":"Alpha"},)"
                      R"({"id":"untitled","title":"Untitled","text":"untitled"},)"
                      R"({"id":"empty-title","title":"","text":"empty-title"},)"
                      R"({"id":"number-title","title":"Untitled","text":"number-title"},)"
                      R"({"id":"entity","title":"E","text":"Ask Mara"}])");
}

TEST_F(AllChaptersTest, ChaptersThatAreAllStillEmptyGiveAnEmptyList) {
    put_meta(ordered_json::parse(R"([{"id":"a"},{"id":"b"}])"));
    put_chapter("a", "");
    put_chapter("b", "");
    EXPECT_EQ(load(), "[]");
}

TEST_F(AllChaptersTest, MetaErrors) {
    struct Case {
        const char* name;
        std::string meta;  // empty: no meta.json at all
        std::string answer;
    };
    // Positions count from 1: in the second line of the "not JSON" row the stray comma follows two
    // spaces, the ten characters of "chapters" with its quotes, a colon, a space and a bracket,
    // which makes it column 16.
    const Case cases[] = {
        {"no meta.json", "", "error: No such file or directory (os error 2)"},
        {"chapters is an object", R"({"chapters":{"id":"a"}})", "error: No chapters array in project meta"},
        {"no chapters key", R"({"id":"p","title":"t"})", "error: No chapters array in project meta"},
        {"meta is an array", R"([[]])", "error: No chapters array in project meta"},
        {"not JSON", "{\n  \"chapters\": [,]\n}", "error: expected value at line 2 column 16"},
        {"byte-order mark", "\xEF\xBB\xBF{\"chapters\":[]}", "error: expected value at line 1 column 1"},
        {"not UTF-8", "{\"chapters\":[],\"title\":\"\xff\"}", "error: stream did not contain valid UTF-8"},
        {"no other field needed", R"({"chapters":[]})", "[]"},
    };
    for (const auto& [name, meta, answer] : cases) {
        // Clears the previous row's meta.json, so a row with empty `meta` finds none wherever it
        // stands in the table.
        fs::remove_all(project());
        if (!meta.empty()) put(project() / "meta.json", meta);
        EXPECT_EQ(load(), answer) << name;
    }
}

TEST_F(AllChaptersTest, AProjectWithoutAFolderStaysWithoutOne) {
    EXPECT_EQ(load("nowhere"), "error: No such file or directory (os error 2)");
    // Loading only reads: asking for an unknown project must not create the data folder on the
    // way.
    EXPECT_FALSE(fs::exists(home.data_folder()));
}

TEST_F(AllChaptersTest, AChapterIdThatIsNoPlainFileNameFailsTheWholeCall) {
    for (const char* id : {"..", "a/b", "../../outside", "C:x", "a\\b"}) {
        // The good chapter comes first and has a readable file, so the error shows that one bad id
        // discards the chapters before it too.
        put_meta(ordered_json::array({{{"id", "good"}}, {{"id", id}}}));
        put_chapter("good", paragraph_document(text_node("fine")));
        EXPECT_EQ(load(), std::string("error: ") + invalid_path_id_text) << id;
    }
    // The project id is held to the same rule as chapter ids.
    EXPECT_EQ(load(".."), std::string("error: ") + invalid_path_id_text);
}

// Every shared fixture document as a chapter: the ones with plain text come back with it, in order;
// the ones without are left out.
TEST_F(AllChaptersTest, SharedFixtureDocuments) {
    const auto text = read_text_file(PENMAR_SOURCE_DIR "/tests/fixtures/chapter_documents.json");
    ASSERT_TRUE(text) << text.error().text;
    const auto fixture = parse_json(*text);
    ASSERT_TRUE(fixture) << fixture.error().text();

    ordered_json chapters = ordered_json::array();
    ordered_json expected = ordered_json::array();
    int index = 0;
    for (const auto& entry : fixture->value.at("documents")) {
        // The index also counts documents without text, so an id still matches its file when some
        // are left out of `expected`.
        const std::string id = "c" + std::to_string(index++);
        chapters.push_back({{"id", id}, {"title", entry.at("name")}});
        put_chapter(id, entry.at("document").get<std::string>());
        const auto& plain = entry.at("plainText");
        if (plain.is_string() && !plain.get<std::string>().empty())
            expected.push_back({{"id", id}, {"title", entry.at("name")}, {"text", plain}});
    }
    put_meta(chapters);
    // Keeps the comparison from passing on next to nothing: at least six documents must have text.
    ASSERT_GT(expected.size(), 5u);
    EXPECT_EQ(load(), expected.dump());
}

}  // namespace
}  // namespace penmar::testing
