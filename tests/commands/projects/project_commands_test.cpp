/*
 * Drives the project commands by name and compares their answers with what is on disk in a test
 * home. Some tests let create_project make the project, others put a meta.json there by hand to
 * reach states the commands would not write, such as broken JSON, chosen stamps or temporary
 * files. Error texts are compared word for word, since callers get them as they are. The last
 * tests cover all the folders and files a command leaves behind: their permissions, and that a
 * refused id leaves none.
 */
#include "store_calls.hpp"

#include "lib/files.hpp"
#include "lib/path_id.hpp"
#include "support/file_modes.hpp"

#include <sys/stat.h>

#include <regex>

namespace penmar::testing {
namespace {

namespace fs = std::filesystem;

// Accepts lower-case digits only. The third group must start with 4, the version, and the fourth
// with 8, 9, a or b, the variant.
const std::regex uuid_v4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

using ProjectCommandsTest = StoreTest;

TEST_F(ProjectCommandsTest, ListWithoutAProjectsFolderCreatesIt) {
    EXPECT_EQ(call_text("list_projects"), "[]");
    EXPECT_TRUE(fs::is_directory(projects()));
}

TEST_F(ProjectCommandsTest, CreateWritesTheProjectAndAnswersTheSameRecord) {
    // Taken on both sides of the call, so the stamp can be checked against a range without a fixed
    // clock.
    const std::string before = now_unix_seconds();
    const std::string answer = call_text("create_project", {{"title", "Ünïcödé \"Saga\""}, {"genre", "Fantasy"}});
    const std::string after = now_unix_seconds();
    const auto meta = parse_meta(answer);
    ASSERT_TRUE(meta) << answer;

    EXPECT_TRUE(std::regex_match(meta->id, uuid_v4)) << meta->id;
    EXPECT_EQ(meta->title, "Ünïcödé \"Saga\"");
    EXPECT_EQ(meta->genre, "Fantasy");
    EXPECT_GE(meta->created_at.size(), before.size());
    // The stamps are strings, and comparing them as text agrees with their numbers only while they
    // have the same count of digits.
    EXPECT_TRUE(meta->created_at >= before && meta->created_at <= after) << meta->created_at;
    ASSERT_EQ(meta->chapters.size(), 1u);
    const ChapterMeta& first = meta->chapters[0];
    EXPECT_TRUE(std::regex_match(first.id, uuid_v4)) << first.id;
    EXPECT_NE(first.id, meta->id);
    // The chapter takes the project's own created_at for both of its stamps, so the record shows a
    // single moment even if the clock ticks during creation.
    EXPECT_EQ(first, (ChapterMeta{first.id, "Chapter 1", 0, 0, meta->created_at, meta->created_at, std::nullopt}));
    EXPECT_EQ(meta->updated_at, meta->created_at);

    // The answer is the compact form, the file the pretty form of the same record.
    EXPECT_EQ(answer, compact_json_text(project_meta_json(*meta)));
    EXPECT_EQ(stored_text(meta->id), pretty_json_text(project_meta_json(*meta)));
    // A chapter without a summary leaves the key out; it is not written as null.
    EXPECT_EQ(answer.find("summary"), std::string::npos);
    EXPECT_EQ(file_text(chapter_file(meta->id, first.id)), "");
    // Five folders down to projects, then the project folder, meta.json, chapters and the chapter
    // file. An exact count also catches a temporary file left behind by the writes.
    EXPECT_EQ(tree().size(), 9u);  // .local/share/<app>/penmar/projects/<id>/{meta.json,chapters/<ch>}
}

TEST_F(ProjectCommandsTest, CreateAcceptsEmptyTitleAndGenre) {
    const auto meta = call("create_project", {{"title", ""}, {"genre", ""}});
    EXPECT_EQ(meta.at("title"), "");
    EXPECT_EQ(meta.at("genre"), "");
    EXPECT_EQ(stored(meta.at("id")).title, "");
}

TEST_F(ProjectCommandsTest, ListSkipsWhatIsNotAReadableProject) {
    ProjectMeta good = project_with({"c"});
    good.id = "good";
    put_project(good);
    put_file(projects() / "no-meta" / "chapters" / "c.lexical", "");
    put_file(projects() / "not-json" / "meta.json", "{\"id\":");
    put_file(projects() / "no-genre" / "meta.json",
             R"({"id":"no-genre","title":"t","created_at":"1","updated_at":"1","chapters":[]})");
    // The byte C3 opens a two-byte character, but 28 cannot continue one, so the file is not valid
    // UTF-8.
    put_file(projects() / "not-utf8" / "meta.json", "{\"id\":\"\xc3\x28\"}");
    put_file(projects() / "plain-file", "{}");
    // Makes a folder named meta.json, which exists but cannot be read as a file.
    ASSERT_TRUE(create_folders(projects() / "meta-is-folder" / "meta.json"));

    const auto list = call("list_projects");
    ASSERT_EQ(list.size(), 1u) << list.dump();
    EXPECT_EQ(list[0], parse_json(compact_json_text(project_meta_json(good)))->value);
    // Listing changes nothing on disk.
    const auto before = tree();
    call("list_projects");
    EXPECT_EQ(tree(), before);
}

TEST_F(ProjectCommandsTest, ListIsNewestFirstByTheStampsText) {
    // Byte order, not number order: "9" > "10" > "0"; equal stamps keep the listing's order.
    const std::vector<std::pair<std::string, std::string>> projects_and_stamps = {
        {"a", "10"}, {"b", "9"}, {"c", "0"}, {"d", "1700000000"}, {"e", "5"}, {"f", "5"}, {"g", "5"}};
    for (const auto& [id, stamp] : projects_and_stamps) {
        ProjectMeta meta{id, id, "", stamp, stamp, {}};
        put_project(meta);
    }
    // The order in which a folder is listed is not specified, so it is read here from the same
    // folder and not assumed. Only a sort that keeps equal stamps in their incoming order gives
    // the same sequence.
    std::vector<std::string> listing_order_of_fives;
    for (const auto& entry : fs::directory_iterator(projects())) {
        const auto name = entry.path().filename().string();
        if (name == "e" || name == "f" || name == "g") listing_order_of_fives.push_back(name);
    }
    std::vector<std::string> expected = {"b"};
    expected.insert(expected.end(), listing_order_of_fives.begin(), listing_order_of_fives.end());
    // "1700000000" comes before "10" because the second characters decide, 7 against 0; "0" is the
    // smallest of all.
    expected.insert(expected.end(), {"d", "a", "c"});

    std::vector<std::string> listed;
    for (const auto& project : call("list_projects")) listed.push_back(project.at("id"));
    EXPECT_EQ(listed, expected);
}

TEST_F(ProjectCommandsTest, ListAndOpenKeepTheChaptersInFileOrder) {
    ProjectMeta meta = project_with({"x", "y", "z"});
    // The order fields now run against the positions, so sorting by order would put z before x and
    // change the text compared below.
    meta.chapters[0].order = 2;
    meta.chapters[2].order = 0;
    put_project(meta);
    const std::string compact = compact_json_text(project_meta_json(meta));
    EXPECT_EQ(call_text("open_project", {{"projectId", "p"}}), compact);
    EXPECT_EQ(call_text("list_projects"), "[" + compact + "]");
}

TEST_F(ProjectCommandsTest, OpenErrors) {
    EXPECT_EQ(call_error("open_project", {{"projectId", "nothing-here"}}), "No such file or directory (os error 2)");
    // Opening creates the project's folder before it finds that meta.json is missing, so a failed
    // open leaves an empty folder behind.
    EXPECT_TRUE(fs::is_directory(project_folder("nothing-here")));
    EXPECT_TRUE(fs::is_empty(project_folder("nothing-here")));
    // An empty folder is no project.
    EXPECT_EQ(call_text("list_projects"), "[]");

    put_file(project_folder("bad") / "meta.json", "{\n  \"id\": \"bad\",\n  \"title\": 3\n}");
    // The column points at the digit itself: two spaces, seven characters of "title" with its
    // quotes, the colon and a space put the 3 at column 12.
    EXPECT_EQ(call_error("open_project", {{"projectId", "bad"}}),
              "invalid type: integer `3`, expected a string at line 3 column 12");
    put_file(project_folder("bom") / "meta.json", "\xEF\xBB\xBF{}");
    // A byte order mark is not skipped; it counts as an unexpected character at the very start.
    EXPECT_EQ(call_error("open_project", {{"projectId", "bom"}}), "expected value at line 1 column 1");
    put_file(project_folder("latin1") / "meta.json", "{\"title\":\"caf\xe9\"}");
    // The encoding is checked before the JSON is, so the answer names UTF-8 and gives no line or
    // column.
    EXPECT_EQ(call_error("open_project", {{"projectId", "latin1"}}), "stream did not contain valid UTF-8");
}

// A write cut short by a crash leaves its temporary file beside the target. Opening the project
// removes exactly those of the files the store writes, in the project folder and its chapters
// folder, and nothing that only resembles one: a writer's own file there keeps its temporary too.
TEST_F(ProjectCommandsTest, OpenRemovesTheLeftoversOfCutShortWritesAndNothingElse) {
    put_project(project_with({"c1"}));
    const fs::path folder = project_folder("p");
    const fs::path chapters = folder / "chapters";
    // A temporary name is a dot, the target's file name, a dot, 16 lower-case hex digits and
    // ".tmp". In the long case the cut at 200 bytes has removed the .lexical ending, so the length
    // alone has to identify it; the name with 201 bytes in the list below must stay.
    const std::vector<fs::path> leftovers = {
        folder / ".meta.json.0123456789abcdef.tmp",
        folder / ".worldbuilding.json.00000000ffffffff.tmp",
        folder / ".chat_memory.json.0123456789abcdef.tmp",
        folder / ".preferences.json.0123456789abcdef.tmp",
        folder / ".style.json.0123456789abcdef.tmp",
        chapters / ".c1.lexical.fedcba9876543210.tmp",
        chapters / ".not-listed-yet.lexical.fedcba9876543210.tmp",  // a chapter whose creation was cut short
        chapters / ("." + std::string(200, 'x') + ".0123456789abcdef.tmp"),  // a long chapter id, cut at 200 bytes
    };
    // Most of these miss the pattern or its place in one respect only, so each guards a separate
    // part of the match. A looser match would delete a file the writer put there.
    const std::vector<fs::path> kept = {
        folder / ".notes.txt.0123456789abcdef.tmp",       // the writer's own file
        chapters / ".notes.txt.0123456789abcdef.tmp",
        folder / ".c1.lexical.0123456789abcdef.tmp",      // chapters live in the chapters folder only
        chapters / ".meta.json.0123456789abcdef.tmp",     // and records in the project folder only
        chapters / "..lexical.0123456789abcdef.tmp",      // no chapter id
        chapters / ".a:b.lexical.0123456789abcdef.tmp",   // an id the store refuses
        folder / ".meta.json.bak.0123456789abcdef.tmp",
        folder / ".meta.json.0123456789ABCDEF.tmp",   // capital digits
        folder / ".meta.json.0123456789abcde.tmp",    // 15 digits
        folder / "meta.json.0123456789abcdef.tmp",    // no leading dot
        folder / "..0123456789abcdef.tmp",            // no target name
        folder / ".meta.json-0123456789abcdef.tmp",   // no dot before the digits
        folder / ".notes.0123456789abcdef.tmp.bak",
        chapters / ("." + std::string(201, 'x') + ".0123456789abcdef.tmp"),
        chapters / "inner" / ".c1.lexical.0123456789abcdef.tmp",  // in a folder of the writer's own
    };
    for (const auto& path : leftovers) put_file(path, "{\"cut");
    for (const auto& path : kept) {
        // Needed for the folder named inner, which nothing else creates.
        fs::create_directories(path.parent_path());
        put_file(path, "the writer's");
    }
    // Only a regular file is a leftover: a folder or a link of such a name stays.
    fs::create_directories(folder / ".preferences.json.1111111111111111.tmp");
    // The link points at the real meta.json, so following it would put the project's own record at
    // risk; the last check makes sure that file is still there.
    fs::create_symlink(folder / "meta.json", folder / ".style.json.2222222222222222.tmp");

    EXPECT_EQ(call("open_project", {{"projectId", "p"}}).at("id"), "p");
    for (const auto& path : leftovers) EXPECT_FALSE(fs::exists(path)) << path;
    // Compares the content, so a file that was emptied or rewritten fails as well as one that was
    // removed.
    for (const auto& path : kept) EXPECT_EQ(file_text(path), "the writer's") << path;
    EXPECT_TRUE(fs::is_directory(folder / ".preferences.json.1111111111111111.tmp"));
    EXPECT_TRUE(fs::is_symlink(folder / ".style.json.2222222222222222.tmp"));
    EXPECT_TRUE(fs::exists(folder / "meta.json"));
}

// The writer's projects are theirs alone: every folder the store makes, from the data folder down,
// is 0700 and every file 0600, under the usual umask as under none.
TEST_F(ProjectCommandsTest, FoldersAndFilesTheProgramMakesArePrivate) {
    for (const mode_t mask : {mode_t{022}, mode_t{0}}) {
        SCOPED_TRACE("umask " + std::to_string(mask));
        // Folders from the first turn would keep the modes they got under the other umask, so the
        // second turn has to start without them.
        fs::remove_all(home.path() / ".local");
        const ScopedUmask umask(mask);
        const auto project = call("create_project", {{"title", "Private"}, {"genre", ""}});
        const std::string id = project.at("id");
        const std::string chapter = project.at("chapters").at(0).at("id");
        // These commands write files that creating a project does not, so that the modes of
        // preferences.json and worldbuilding.json can be checked too.
        call("save_preferences", {{"projectId", id}, {"prefsJson", "{}"}});
        call("save_chapter", {{"projectId", id}, {"chapterId", chapter}, {"content", "{}"}, {"wordCount", 0}});
        call("merge_worldbuilding", {{"projectId", id}, {"newEntities", ordered_json::array()},
                                     {"newRelationships", ordered_json::array()}});

        auto mode = [](const fs::path& path) { return fs::status(path).permissions(); };
        // Climbs from the chapters folder up to .local and stops before the home folder, which the
        // program did not make. The loop ends only on an equal path, so the project folder has to
        // lie below home.path().
        for (fs::path folder = project_folder(id) / "chapters"; folder != home.path(); folder = folder.parent_path())
            EXPECT_EQ(mode(folder), fs::perms::owner_all) << folder;
        for (const auto& file : {project_folder(id) / "meta.json", chapter_file(id, chapter),
                                 project_folder(id) / "preferences.json", project_folder(id) / "worldbuilding.json"})
            EXPECT_EQ(mode(file), fs::perms::owner_read | fs::perms::owner_write) << file;
    }
}

TEST_F(ProjectCommandsTest, RenameChangesTitleAndUpdatedAtOnly) {
    // Written by hand so that the stamps are old enough to show a change, and so that the record
    // holds a key, mood, that the store does not know.
    put_file(project_folder("p") / "meta.json",
             R"({"id":"p","title":"Old","genre":"g","created_at":"100","updated_at":"100","mood":"dark",)"
             R"("chapters":[{"id":"c","title":"C","order":0,"word_count":5,"created_at":"100","updated_at":"100"}]})");
    // The backslash and the line feed must survive being escaped in the request, written to the
    // file and read back.
    EXPECT_EQ(call_text("rename_project", {{"projectId", "p"}, {"title", "New \\ title\n"}}), "null");
    const ProjectMeta after = stored("p");
    EXPECT_EQ(after.title, "New \\ title\n");
    EXPECT_NE(after.updated_at, "100");
    EXPECT_EQ(after.created_at, "100");
    EXPECT_EQ(after.chapters.at(0), (ChapterMeta{"c", "C", 0, 5, "100", "100", std::nullopt}));
    // The file is rewritten from the parsed record, so keys the record has no field for are lost
    // on the first change.
    EXPECT_EQ(stored_text("p").find("mood"), std::string::npos);

    EXPECT_EQ(call_error("rename_project", {{"projectId", "missing"}, {"title", "t"}}),
              "No such file or directory (os error 2)");
}

// Every command that takes an id refuses one that is not a plain file name before building any
// path, so nothing at all is created or read.
TEST_F(ProjectCommandsTest, RefusedIdsCreateNothing) {
    // The last but one holds a NUL byte, which needs the constructor with a length; from a plain
    // literal the string would end at "x" and be a valid id.
    const std::string refused[] = {"", ".", "..", "a/b", "a\\b", "C:x", std::string("x\0", 2), "../../escape"};
    // The other arguments are all well formed, so the id is the only reason a call can be refused.
    const std::vector<std::pair<std::string, ordered_json>> commands = {
        {"open_project", {}},
        {"rename_project", {{"title", "t"}}},
        {"create_chapter", {{"title", "t"}}},
        {"load_chapter", {{"chapterId", "c"}}},
        {"save_chapter", {{"chapterId", "c"}, {"content", "{}"}, {"wordCount", 1}}},
        {"rename_chapter", {{"chapterId", "c"}, {"title", "t"}}},
        {"reorder_chapters", {{"chapterIds", ordered_json::array({"c"})}}},
        {"delete_chapter", {{"chapterId", "c"}}},
        {"save_chapter_summary", {{"chapterId", "c"}, {"summary", "s"}}},
        {"load_all_chapters", {}},
        {"load_style_profile", {}},
        {"save_style_profile", {{"profileJson", "{}"}}},
        {"load_preferences", {}},
        {"save_preferences", {{"prefsJson", "{}"}}},
        {"load_chat_memory", {}},
        {"save_chat_memory", {{"memoryJson", "[]"}}},
    };
    for (const auto& id : refused) {
        for (const auto& [name, rest] : commands) {
            ordered_json args = rest;
            // Indexing by key turns an empty value into an object, so the commands without further
            // arguments need no case of their own.
            args["projectId"] = id;
            EXPECT_EQ(call_error(name, args), invalid_path_id_text) << name << " projectId " << id;
            if (rest.contains("chapterId")) {
                // No project "ok" exists. Getting the id error and not "No such file or directory"
                // shows that the chapter id is checked before the project is looked up.
                args["projectId"] = "ok";
                args["chapterId"] = id;
                EXPECT_EQ(call_error(name, args), invalid_path_id_text) << name << " chapterId " << id;
            }
        }
    }
    // Checked once after all the calls: not even the projects folder may exist, although listing
    // or opening would create it.
    EXPECT_EQ(tree(), std::vector<std::string>{}) << "something was created";
}

}  // namespace
}  // namespace penmar::testing
