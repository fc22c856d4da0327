/*
 * Runs preview_global_replace and global_replace on projects written straight to disk, then checks
 * the answers and the bytes left behind. Small builders put together chapter documents, Project
 * places them in a project folder, and Fixture combines them into one project with split, empty,
 * broken, missing and repeated chapters. The preview must write nothing; the replace may write
 * just the chapters that hold a match and leaves meta.json as it was.
 */
#include "lib/path_id.hpp"
#include "support/run_command.hpp"
#include "support/temp_home.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <iterator>

namespace penmar {
namespace {

namespace fs = std::filesystem;
using namespace penmar::testing;
using ::testing::HasSubstr;

// The stream is a temporary, so the file is flushed and closed at the end of the statement, before
// a command can read it.
void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A file that can't be opened also gives the empty string. Tests that need to tell a missing
// chapter from an empty one must ask fs::exists.
std::string read(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Chapter documents in the editor's own key order, so a rewrite shows in the bytes.
std::string text_node(const std::string& text, int format = 0) {
    // The text is pasted in without escaping, so it must already be valid inside a JSON string.
    return R"({"detail":0,"format":)" + std::to_string(format) + R"(,"mode":"normal","style":"","text":")" + text +
           R"(","type":"text","version":1})";
}
std::string paragraph(const std::string& children) {
    return R"({"children":[)" + children + R"(],"direction":"ltr","format":"","indent":0,"type":"paragraph","version":1})";
}
std::string document(const std::string& blocks) {
    return R"({"root":{"children":[)" + blocks + R"(],"direction":"ltr","format":"","indent":0,"type":"root","version":1}})";
}
// The keys are not in sorted order, so a rewrite visibly moves them. The description repeats the
// name to show that a replace changes text and leaves the other fields alone.
const std::string entity_marcus =
    R"({"type":"entity","version":1,"text":"Marcus","entityType":"character","description":"Marcus is a sailor"})";
// The name appears just in suggestion, which is not searched, so this node must never add to a
// count.
const std::string ghost_marcus = R"({"type":"ghost","version":1,"suggestion":"Marcus again"})";
// In the raw literal \t is the JSON escape, which the parser turns into a real tab. A search for a
// tab still must not find it, because of the node's type.
const std::string tab = R"({"detail":2,"format":0,"mode":"normal","style":"","text":"\t","type":"tab","version":1})";

// Keeps a reference to the TempHome, which must therefore outlive it. Creating a Project writes
// nothing; the folder appears with the first meta() or chapter().
class Project {
public:
    explicit Project(const TempHome& home, std::string id = "p1") : home_(home), id_(std::move(id)) {}
    fs::path folder() const { return home_.data_folder() / "penmar" / "projects" / id_; }
    fs::path chapter_path(const std::string& chapter) const { return folder() / "chapters" / (chapter + ".lexical"); }
    void meta(const std::string& text) const { write(folder() / "meta.json", text); }
    void chapter(const std::string& chapter, const std::string& text) const { write(chapter_path(chapter), text); }

private:
    const TempHome& home_;
    std::string id_;
};

// A null replace leaves the key out altogether, as the preview call needs; an empty replacement is
// passed as a real value.
std::string args(const std::string& project, const std::string& find, bool case_sensitive, const std::string* replace = nullptr) {
    nlohmann::json value{{"projectId", project}, {"find", find}, {"caseSensitive", case_sensitive}};
    if (replace) value["replace"] = *replace;
    return value.dump();
}

std::string preview(const std::string& project, const std::string& find, bool case_sensitive = true) {
    const auto answer = run_command("preview_global_replace", args(project, find, case_sensitive));
    return answer ? *answer : "error: " + answer.error();
}

std::string replace(const std::string& project, const std::string& find, const std::string& replacement, bool case_sensitive = true) {
    const auto answer = run_command("global_replace", args(project, find, case_sensitive, &replacement));
    return answer ? *answer : "error: " + answer.error();
}

// A project whose chapters cover what the walk must and must not touch. The chapter list is not
// in `order` order, one entry has no title, one no id, and one id is listed twice.
struct Fixture {
    // Must stay above project, which is built from it: members are initialised in the order they
    // are declared.
    TempHome home;
    Project project{home};
    std::string meta_text = R"({"id":"p1","title":"T","genre":"","created_at":"1","updated_at":"1","chapters":[)"
                            R"({"id":"names","title":"Names","order":2,"word_count":4,"created_at":"1","updated_at":"5"},)"
                            R"({"id":"split","order":0,"word_count":2,"created_at":"1","updated_at":"5"},)"
                            R"({"title":"No id","order":9},)"
                            R"({"id":"empty","title":"Empty","order":1},)"
                            R"({"id":"missing","title":"Missing","order":3},)"
                            R"({"id":"broken","title":"Broken","order":4},)"
                            R"({"id":"tail","title":"Tail","order":5},)"
                            R"({"id":"tail","title":"Tail again","order":6}]})";
    // Holds "Marcus" twice as text, once in a text node and once in the entity. The third one, in
    // the entity's description, does not count.
    std::string names = document(paragraph(text_node("Marcus drove") + "," + tab) + "," + paragraph(entity_marcus));
    // The name is cut across two text nodes, as a change of format in mid-word does. Matching
    // works node by node, so "Marcus" is not found here, but "Mar" is found once.
    std::string split = document(paragraph(text_node("Mar", 1) + "," + text_node("cus") + "," + ghost_marcus));
    std::string tail = document(paragraph(text_node("and marcus left")));

    // The chapter "missing" is listed in the meta but gets no file, and "broken" gets text that is
    // not JSON. Neither may stop the walk.
    Fixture() {
        project.meta(meta_text);
        project.chapter("names", names);
        project.chapter("split", split);
        project.chapter("empty", "");
        project.chapter("broken", "{\"root\": Marcus");
        project.chapter("tail", tail);
    }
};

TEST(PreviewGlobalReplace, CountsPerChapter) {
    Fixture f;
    struct Case {
        const char* name;
        std::string find;
        bool case_sensitive;
        std::string answer;
    };
    // Results follow the chapter list, not the order field: names (order 2) comes before split
    // (order 0). Chapters without a match are left out. Ignoring case, "MARCUS" gives 2 in names
    // and 1 in tail, and tail shows up twice under its two titles because it is listed twice.
    const Case cases[] = {
        {"in list order, entity included, split and ghost not", "Marcus", true,
         R"([{"chapter_id":"names","chapter_title":"Names","match_count":2}])"},
        {"ignoring case, a repeated id counts twice", "MARCUS", false,
         R"([{"chapter_id":"names","chapter_title":"Names","match_count":2},)"
         R"({"chapter_id":"tail","chapter_title":"Tail","match_count":1},)"
         R"({"chapter_id":"tail","chapter_title":"Tail again","match_count":1}])"},
        {"a title-less entry is listed as Untitled", "Mar", true,
         R"([{"chapter_id":"names","chapter_title":"Names","match_count":2},)"
         R"({"chapter_id":"split","chapter_title":"Untitled","match_count":1}])"},
        {"a tab is never text", "\t", true, "[]"},
        {"a ghost's suggestion is never text", "again", false, "[]"},
        {"nothing found", "Zed", false, "[]"},
        {"empty term", "", true, "[]"},
    };
    for (const auto& [name, find, case_sensitive, answer] : cases) EXPECT_EQ(preview("p1", find, case_sensitive), answer) << name;
    // A preview writes nothing.
    EXPECT_EQ(read(f.project.chapter_path("names")), f.names);
    EXPECT_EQ(read(f.project.folder() / "meta.json"), f.meta_text);
}

TEST(GlobalReplace, RewritesOnlyChangedChapters) {
    Fixture f;
    // With case respected, just names matches: once in the text node and once in the entity, hence
    // 1 chapter and 2 occurrences.
    EXPECT_EQ(replace("p1", "Marcus", "Mark"), R"({"chapters_modified":1,"occurrences_replaced":2})");
    // Compact, keys sorted at every level; the entity keeps its node, kind and description.
    EXPECT_EQ(read(f.project.chapter_path("names")),
              R"({"root":{"children":[{"children":[{"detail":0,"format":0,"mode":"normal","style":"","text":"Mark drove",)"
              R"("type":"text","version":1},{"detail":2,"format":0,"mode":"normal","style":"","text":"\t","type":"tab",)"
              R"("version":1}],"direction":"ltr","format":"","indent":0,"type":"paragraph","version":1},{"children":)"
              R"([{"description":"Marcus is a sailor","entityType":"character","text":"Mark","type":"entity","version":1}],)"
              R"("direction":"ltr","format":"","indent":0,"type":"paragraph","version":1}],"direction":"ltr","format":"",)"
              R"("indent":0,"type":"root","version":1}})");
    // These chapters had no match, so they must keep their exact bytes. A rewrite of split would
    // show, since the ghost's keys would come out sorted.
    EXPECT_EQ(read(f.project.chapter_path("split")), f.split);
    EXPECT_EQ(read(f.project.chapter_path("tail")), f.tail);
    EXPECT_EQ(read(f.project.chapter_path("broken")), "{\"root\": Marcus");
    EXPECT_EQ(read(f.project.chapter_path("empty")), "");
    EXPECT_FALSE(fs::exists(f.project.chapter_path("missing")));
    // The replace doesn't touch the word counts or the updated_at stamps, even for the chapter it
    // rewrote.
    EXPECT_EQ(read(f.project.folder() / "meta.json"), f.meta_text);
    // No temporary file is left beside the chapters.
    EXPECT_EQ(std::distance(fs::directory_iterator(f.project.folder() / "chapters"), fs::directory_iterator{}), 5);
}

TEST(GlobalReplace, Counts) {
    Fixture f;
    // The repeated id is processed twice from the text read at the start: written and counted twice.
    EXPECT_EQ(replace("p1", "MARCUS", "Mark", false), R"({"chapters_modified":3,"occurrences_replaced":4})");
    EXPECT_THAT(read(f.project.chapter_path("tail")), HasSubstr(R"("text":"and Mark left")"));
    EXPECT_EQ(replace("p1", "Zed", "x", false), R"({"chapters_modified":0,"occurrences_replaced":0})");
    // A replacement that holds the term ends, and a second run finds the new text.
    EXPECT_EQ(replace("p1", "Mark", "Markus Mark"), R"({"chapters_modified":3,"occurrences_replaced":4})");
    EXPECT_THAT(read(f.project.chapter_path("names")), HasSubstr(R"("text":"Markus Mark drove")"));
}

// The empty term is answered before the project is looked at. Otherwise the first call would
// report a missing folder and the second a refused id.
TEST(GlobalReplace, EmptyTermTouchesNothing) {
    TempHome home;
    EXPECT_EQ(replace("no such project", "", "x"), R"({"chapters_modified":0,"occurrences_replaced":0})");
    EXPECT_EQ(preview("../escape", ""), "[]");
    EXPECT_FALSE(fs::exists(home.data_folder()));
}

TEST(GlobalReplace, Errors) {
    TempHome home;
    Project object(home, "object");
    object.meta(R"({"chapters":{"id":"a"}})");
    Project listed(home, "listed");
    listed.meta("[]");
    Project broken(home, "broken");
    broken.meta("{\n  \"chapters\": [,]\n}");
    Project refused(home, "refused");
    // The good chapter comes first on purpose. A loop that checked each id just before writing
    // would already have changed "a" when it reached "../b".
    refused.meta(R"({"chapters":[{"id":"a","title":"A"},{"id":"../b","title":"B"}]})");
    refused.chapter("a", document(paragraph(text_node("Marcus"))));
    Project empty(home, "empty");
    empty.meta(R"({"chapters":[]})");

    struct Case {
        const char* name;
        std::string project;
        std::string answer;
    };
    // The expected answers are compared as substrings, so the parser's own wording for the broken
    // meta can vary; its line number is checked separately below.
    const Case cases[] = {
        {"chapters is an object", "object", "error: No chapters in project meta"},
        {"meta is a list", "listed", "error: No chapters in project meta"},
        {"meta not JSON", "broken", "error: "},
        {"refused chapter id", "refused", std::string("error: ") + invalid_path_id_text},
        {"refused project id", "a:b", std::string("error: ") + invalid_path_id_text},
        {"no such project", "nothing", "error: No such file or directory (os error 2)"},
        {"no chapters", "empty", R"({"chapters_modified":0,"occurrences_replaced":0})"},
    };
    for (const auto& [name, project, answer] : cases) EXPECT_THAT(replace(project, "Marcus", "Mark"), HasSubstr(answer)) << name;
    // The stray comma stands on the second line of the meta text, and the position has to survive
    // into the command's error.
    EXPECT_THAT(replace("broken", "Marcus", "Mark"), HasSubstr("line 2 column"));
    EXPECT_THAT(preview("object", "Marcus"), HasSubstr("error: No chapters in project meta"));
    // The refused id ends the call before any chapter is written.
    EXPECT_EQ(read(refused.chapter_path("a")), document(paragraph(text_node("Marcus"))));
    // Unlike read_meta, which leaves an empty folder behind, a replace in an unknown project must
    // create nothing.
    EXPECT_FALSE(fs::exists(home.data_folder() / "penmar" / "projects" / "nothing"));
}

}  // namespace
}  // namespace penmar
