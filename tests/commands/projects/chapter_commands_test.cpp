/*
 * Tests the chapter commands against real project folders: each test writes a project, makes a
 * call and then compares both meta.json and the chapter files. Together they pin the order of the
 * steps inside a command, which decides what is left on disk when one of them fails. They also pin
 * which timestamps a command changes; fixtures carry the stamp "100", so a different value means
 * that a new one was written.
 */
#include "store_calls.hpp"

#include "lib/files.hpp"

namespace penmar::testing {
namespace {

namespace fs = std::filesystem;

using ChapterCommandsTest = StoreTest;

std::vector<std::string> ids_of(const ProjectMeta& meta) {
    std::vector<std::string> ids;
    for (const auto& chapter : meta.chapters) ids.push_back(chapter.id);
    return ids;
}

std::vector<std::uint32_t> orders_of(const ProjectMeta& meta) {
    std::vector<std::uint32_t> orders;
    for (const auto& chapter : meta.chapters) orders.push_back(chapter.order);
    return orders;
}

TEST_F(ChapterCommandsTest, CreateAppendsAnEmptyChapter) {
    put_project(project_with({"a", "b", "c"}));
    const std::string answer = call_text("create_chapter", {{"projectId", "p"}, {"title", ""}});
    // The new id and stamp are made by the command, so they are read back from the stored project
    // and used in the checks below.
    const ProjectMeta after = stored("p");
    ASSERT_EQ(after.chapters.size(), 4u);
    const ChapterMeta& added = after.chapters[3];
    EXPECT_EQ(answer, compact_json_text(chapter_meta_json(added)));
    // Order 3 is the next position after a, b and c. The id and stamp are compared with
    // themselves, so this line pins the other fields and that both stamps are equal.
    EXPECT_EQ(added, (ChapterMeta{added.id, "", 3, 0, added.created_at, added.created_at, std::nullopt}));
    EXPECT_EQ(after.updated_at, added.created_at);
    // A chapter without a summary leaves the key out altogether and does not write null.
    EXPECT_EQ(answer.find("summary"), std::string::npos);
    EXPECT_EQ(file_text(chapter_file("p", added.id)), "");
    EXPECT_EQ(ids_of(after), (std::vector<std::string>{"a", "b", "c", added.id}));
}

TEST_F(ChapterCommandsTest, CreateInAProjectWithoutMetaFailsAndWritesNothing) {
    EXPECT_EQ(call_error("create_chapter", {{"projectId", "none"}, {"title", "t"}}),
              "No such file or directory (os error 2)");
    // is_empty throws when the path does not exist, so this also expects the project folder itself
    // to be there, with no chapters folder or file in it.
    EXPECT_TRUE(fs::is_empty(project_folder("none")));
}

TEST_F(ChapterCommandsTest, LoadAnswersTheFileExactlyOrEmpty) {
    put_project(project_with({"a"}));
    // Line breaks of both kinds, a tab and non-ASCII letters would show any trimming, newline
    // conversion or re-encoding.
    const std::string bytes = "{\"root\":{}}\n\t ünï \r\n";
    put_file(chapter_file("p", "saved"), bytes);
    // A lone 0xE9 byte is ü's neighbour é in Latin-1 but is not valid UTF-8.
    put_file(chapter_file("p", "latin1"), "caf\xe9");
    // A folder under the chapter's file name makes reading fail with something other than a
    // missing file, which must not be answered as empty text.
    ASSERT_TRUE(create_folders(chapter_file("p", "folder")));
    struct Case {
        std::string project;
        std::string chapter;
        std::string answer;  // compact JSON, or "error: ..."
    };
    const Case cases[] = {
        {"p", "a", R"("")"},                      // created, never saved
        {"p", "missing", R"("")"},                // no file
        {"p", "saved", compact_json_text(bytes)},  // not listed in meta.json, loaded all the same
        {"p", "latin1", "error: stream did not contain valid UTF-8"},
        {"p", "folder", "error: Is a directory (os error 21)"},
        {"fresh", "a", R"("")"},
    };
    for (const auto& [project, chapter, answer] : cases)
        EXPECT_EQ(call_text("load_chapter", {{"projectId", project}, {"chapterId", chapter}}), answer) << chapter;
    // Loading for a project without a folder leaves its empty chapters folder.
    EXPECT_TRUE(fs::is_directory(project_folder("fresh") / "chapters"));
}

TEST_F(ChapterCommandsTest, SaveWritesTheTextAndStampsTheFirstMatchingChapter) {
    // The id "a" is given twice so that the test can tell a stamp on the first match from a stamp
    // on every match.
    ProjectMeta meta = project_with({"a", "b", "a"});
    meta.chapters[1].summary = "kept";
    put_project(meta);
    const std::string content = R"({"root":{"children":[],"type":"root","version":1}} with "anything" after)";
    // The content is JSON followed by loose text, which shows that it is stored as sent and not
    // parsed. The word count is the largest u32.
    EXPECT_EQ(call_text("save_chapter", {{"projectId", "p"}, {"chapterId", "a"}, {"content", content},
                                         {"wordCount", 4294967295u}}),
              "null");
    EXPECT_EQ(file_text(chapter_file("p", "a")), content);
    const ProjectMeta after = stored("p");
    EXPECT_EQ(after.chapters[0].word_count, 4294967295u);
    EXPECT_NE(after.chapters[0].updated_at, "100");
    // Chapter and project get the same stamp from one save.
    EXPECT_EQ(after.updated_at, after.chapters[0].updated_at);
    EXPECT_EQ(after.chapters[1], meta.chapters[1]);
    EXPECT_EQ(after.chapters[2], meta.chapters[2]);  // only the first chapter with the id
    // The two chapters share one file name ("a" twice), and no temporary file is left beside them.
    EXPECT_EQ(std::distance(fs::directory_iterator(project_folder("p") / "chapters"), fs::directory_iterator()), 2);
}

// The file is written whether or not meta.json lists the chapter, and no entry is added for it.
TEST_F(ChapterCommandsTest, SaveOfAnUnlistedChapterWritesTheFileAndOnlyTheProjectStamp) {
    put_project(project_with({"a"}));
    EXPECT_EQ(call_text("save_chapter", {{"projectId", "p"}, {"chapterId", "z"}, {"content", "x"}, {"wordCount", 1}}),
              "null");
    EXPECT_EQ(file_text(chapter_file("p", "z")), "x");
    const ProjectMeta after = stored("p");
    EXPECT_EQ(after.chapters, project_with({"a"}).chapters);
    EXPECT_NE(after.updated_at, "100");
}

// The three failures follow the order of the work: arguments are checked first, then the chapter
// file is written, then meta.json is read and updated. Each failure leaves the results of the
// earlier steps in place.
TEST_F(ChapterCommandsTest, SaveFailures) {
    put_project(project_with({"a"}));
    const std::string meta_before = stored_text("p");

    // A word count the bridge refuses stops the call before the file is written.
    const std::pair<ordered_json, std::string> counts[] = {
        {-1, "invalid value: integer `-1`, expected u32"},
        {4294967296u, "invalid value: integer `4294967296`, expected u32"},
        {1.5, "invalid type: floating point `1.5`, expected u32"},
        {"3", "invalid type: string \"3\", expected u32"},
    };
    for (const auto& [count, description] : counts)
        EXPECT_EQ(call_error("save_chapter", {{"projectId", "p"}, {"chapterId", "a"}, {"content", "new"}, {"wordCount", count}}),
                  "invalid args `wordCount` for command `save_chapter`: " + description);
    // Still the empty file from the setup, so none of the refused calls got as far as writing
    // "new".
    EXPECT_EQ(file_text(chapter_file("p", "a")), "");

    // A folder where the chapter file should be: the write fails and meta.json stays as it was.
    ASSERT_TRUE(create_folders(chapter_file("p", "dir") / "inside"));
    EXPECT_EQ(call_error("save_chapter", {{"projectId", "p"}, {"chapterId", "dir"}, {"content", "x"}, {"wordCount", 1}}),
              "Is a directory (os error 21)");
    EXPECT_EQ(stored_text("p"), meta_before);

    // meta.json that does not parse: the chapter text is kept, the error answered.
    put_file(project_folder("p") / "meta.json", "{");
    // The text is written before meta.json is parsed, so a damaged meta.json does not cost the
    // writer the chapter's latest text.
    EXPECT_EQ(call_error("save_chapter", {{"projectId", "p"}, {"chapterId", "a"}, {"content", "kept"}, {"wordCount", 1}}),
              "EOF while parsing an object at line 1 column 1");
    EXPECT_EQ(file_text(chapter_file("p", "a")), "kept");
    EXPECT_EQ(stored_text("p"), "{");
}

TEST_F(ChapterCommandsTest, RenameSetsTitleOfTheFirstMatch) {
    put_project(project_with({"a", "b"}));
    // An empty title is accepted and stored as it is.
    EXPECT_EQ(call_text("rename_chapter", {{"projectId", "p"}, {"chapterId", "b"}, {"title", ""}}), "null");
    ProjectMeta after = stored("p");
    EXPECT_EQ(after.chapters[1].title, "");
    EXPECT_EQ(after.chapters[1].updated_at, after.updated_at);
    EXPECT_NE(after.updated_at, "100");
    EXPECT_EQ(after.chapters[0], project_with({"a"}).chapters[0]);

    // An unknown id still writes meta.json with a new project stamp.
    put_project(project_with({"a"}));
    EXPECT_EQ(call_text("rename_chapter", {{"projectId", "p"}, {"chapterId", "z"}, {"title", "t"}}), "null");
    after = stored("p");
    EXPECT_EQ(after.chapters, project_with({"a"}).chapters);
    EXPECT_NE(after.updated_at, "100");
}

// Each listed id gets its position in the list as its order, ids left out keep their old order,
// and a stable sort follows without renumbering. For {"A","B","A"}, A gets 0 and then 2, B gets 1
// and C keeps 2, so the result is B, A, C with orders 1, 2, 2.
TEST_F(ChapterCommandsTest, ReorderTable) {
    struct Case {
        std::vector<std::string> list;
        std::vector<std::string> ids;
        std::vector<std::uint32_t> orders;
    };
    const Case cases[] = {
        {{"B", "A"}, {"B", "A", "C"}, {0, 1, 2}},
        {{"C"}, {"A", "C", "B"}, {0, 0, 1}},  // C gets 0, the stable sort keeps A before it
        {{}, {"A", "B", "C"}, {0, 1, 2}},
        {{"C", "B", "A"}, {"C", "B", "A"}, {0, 1, 2}},
        {{"X", "C", "Y"}, {"A", "B", "C"}, {0, 1, 1}},   // unknown ids ignored, positions still count
        {{"A", "B", "A"}, {"B", "A", "C"}, {1, 2, 2}},   // an id given twice ends at its later position
    };
    for (const auto& [list, ids, orders] : cases) {
        // Written anew for every case, so each one starts from orders 0, 1, 2.
        put_project(project_with({"A", "B", "C"}));
        EXPECT_EQ(call_text("reorder_chapters", {{"projectId", "p"}, {"chapterIds", list}}), "null");
        const ProjectMeta after = stored("p");
        EXPECT_EQ(ids_of(after), ids) << ordered_json(list).dump();
        EXPECT_EQ(orders_of(after), orders) << ordered_json(list).dump();
        EXPECT_NE(after.updated_at, "100");
        // Moving chapters stamps the project but none of the chapters.
        for (const auto& chapter : after.chapters) EXPECT_EQ(chapter.updated_at, "100");
    }
}

// The number of chapters is checked before the id, so a project with one chapter or none refuses
// even an unknown id. Otherwise every chapter with the id goes, which can leave none: {"A","A"}
// ends up empty.
TEST_F(ChapterCommandsTest, DeleteTable) {
    struct Case {
        std::vector<std::string> chapters;
        std::string deleted;
        std::string error;  // empty when it succeeds
        std::vector<std::string> ids_after;
    };
    const Case cases[] = {
        {{"A"}, "A", "Cannot delete the only chapter", {"A"}},
        {{"A"}, "other", "Cannot delete the only chapter", {"A"}},
        {{}, "A", "Cannot delete the only chapter", {}},
        {{"A", "B", "C"}, "B", "", {"A", "C"}},
        {{"A", "B", "C"}, "Z", "", {"A", "B", "C"}},
        {{"A", "B", "A", "C"}, "A", "", {"B", "C"}},
        {{"A", "A"}, "A", "", {}},
    };
    for (const auto& [chapters, deleted, error, ids_after] : cases) {
        ProjectMeta meta = project_with(chapters);
        // Orders with gaps, so that the renumbering shows.
        for (auto& chapter : meta.chapters) chapter.order *= 5;
        put_project(meta);
        // The file is also written for the unlisted "Z", and the check below expects it to be
        // removed although no chapter matched.
        put_file(chapter_file("p", deleted), "text");
        const std::string before = stored_text("p");

        const std::string answer = call_text("delete_chapter", {{"projectId", "p"}, {"chapterId", deleted}});
        const ProjectMeta after = stored("p");
        if (!error.empty()) {
            EXPECT_EQ(answer, "error: " + error);
            // The stored text is compared, not the parsed project, so a refused call may not even
            // rewrite meta.json with the same data.
            EXPECT_EQ(stored_text("p"), before);
            EXPECT_TRUE(fs::exists(chapter_file("p", deleted)));
        } else {
            EXPECT_EQ(answer, "null");
            EXPECT_EQ(ids_of(after), ids_after);
            // The remaining chapters are numbered from 0 without gaps: deleting B from orders 0,
            // 5, 10 leaves 0 and 1.
            for (std::size_t i = 0; i < after.chapters.size(); ++i) EXPECT_EQ(after.chapters[i].order, i);
            EXPECT_NE(after.updated_at, "100");
            EXPECT_FALSE(fs::exists(chapter_file("p", deleted)));
        }
        // Clears the folder so that files from this case cannot affect the next one.
        fs::remove_all(project_folder("p"));
    }
}

TEST_F(ChapterCommandsTest, DeleteWithoutAChapterFileIsNoError) {
    put_project(project_with({"A", "B"}));
    // Removes the file the setup made; the chapter must still leave the list.
    fs::remove(chapter_file("p", "B"));
    EXPECT_EQ(call_text("delete_chapter", {{"projectId", "p"}, {"chapterId", "B"}}), "null");
    EXPECT_EQ(ids_of(stored("p")), std::vector<std::string>{"A"});
}

TEST_F(ChapterCommandsTest, DeleteReportsAFileItCannotRemoveAfterWritingMeta) {
    put_project(project_with({"A", "B"}));
    fs::remove(chapter_file("p", "B"));
    // A folder in place of the file makes the removal fail. The chapter is gone from meta.json all
    // the same, because the list is written before the file is removed.
    ASSERT_TRUE(create_folders(chapter_file("p", "B")));
    EXPECT_EQ(call_error("delete_chapter", {{"projectId", "p"}, {"chapterId", "B"}}), "Is a directory (os error 21)");
    EXPECT_EQ(ids_of(stored("p")), std::vector<std::string>{"A"});
}

// An empty summary clears the stored one, while one of blanks only is kept as text, so nothing is
// trimmed.
TEST_F(ChapterCommandsTest, SummaryTable) {
    struct Case {
        std::optional<std::string> before;
        std::string sent;
        std::optional<std::string> after;
    };
    const Case cases[] = {
        {std::nullopt, "A brief.", "A brief."},
        {"Old", "", std::nullopt},
        {std::nullopt, "", std::nullopt},
        {"Old", "  ", "  "},
        {std::nullopt, "Line\none \"quoted\" ü", "Line\none \"quoted\" ü"},
    };
    for (const auto& [before, sent, after] : cases) {
        ProjectMeta meta = project_with({"a", "b", "b"});
        // Index 1 is the first of the two chapters named "b", the one the command has to pick.
        meta.chapters[1].summary = before;
        put_project(meta);
        EXPECT_EQ(call_text("save_chapter_summary", {{"projectId", "p"}, {"chapterId", "b"}, {"summary", sent}}),
                  "null");
        ProjectMeta expected = meta;
        expected.chapters[1].summary = after;
        EXPECT_EQ(stored("p"), expected) << sent;  // no stamp changes, the second "b" untouched
        // Looks at the raw text, because a cleared summary has to lose its key and a stored null
        // would parse the same.
        EXPECT_EQ(stored_text("p").find("\"summary\"") != std::string::npos, after.has_value()) << sent;
    }
}

// No chapter matches, yet the file is written again from the parsed project. That drops the
// unknown "extra" field and turns the compact text into the indented form, while the stamp stays
// "1".
TEST_F(ChapterCommandsTest, SummaryForAnUnknownChapterStillRewritesMeta) {
    put_file(project_folder("p") / "meta.json",
             R"({"id":"p","title":"t","genre":"g","created_at":"1","updated_at":"1","chapters":[],"extra":1})");
    EXPECT_EQ(call_text("save_chapter_summary", {{"projectId", "p"}, {"chapterId", "z"}, {"summary", "s"}}), "null");
    EXPECT_EQ(stored_text("p"), pretty_json_text(project_meta_json({"p", "t", "g", "1", "1", {}})));
}

}  // namespace
}  // namespace penmar::testing
