/*
 * Runs the load and save commands of three per-project texts through the same checks, driven by
 * one table. The commands treat the text as opaque bytes: nothing is parsed, and a file that was
 * never saved is told apart from an empty one. The tests look at the answers as well as at the
 * files, since loading may create the project's folder but must not create a record or a
 * meta.json.
 */
#include "store_calls.hpp"

namespace penmar::testing {
namespace {

namespace fs = std::filesystem;

using RecordCommandsTest = StoreTest;

// One row holds a command pair, the argument name under which the save command takes its text, and
// the file it ends up in. A further record of this kind needs just another row.
struct Record {
    const char* load;
    const char* save;
    const char* text_key;
    const char* file;
};

const Record records[] = {
    {"load_style_profile", "save_style_profile", "profileJson", "style.json"},
    {"load_preferences", "save_preferences", "prefsJson", "preferences.json"},
    {"load_chat_memory", "save_chat_memory", "memoryJson", "chat_memory.json"},
};

TEST_F(RecordCommandsTest, SaveThenLoadGivesTheSameBytes) {
    // The empty text comes after a longer one, so a save that left old bytes behind would show.
    // The last text is not JSON and would be rejected by any parsing.
    const std::string texts[] = {"{\n  \"tone\": \"dry\",\n  \"n\": [1, 2]\n}\n", "", "not JSON at all ü \r\n"};
    for (const auto& record : records) {
        // Never saved: null, and no file appears.
        EXPECT_EQ(call_text(record.load, {{"projectId", "p"}}), "null") << record.load;
        EXPECT_FALSE(fs::exists(project_folder("p") / record.file));
        for (const auto& text : texts) {
            EXPECT_EQ(call_text(record.save, {{"projectId", "p"}, {record.text_key, text}}), "null");
            EXPECT_EQ(file_text(project_folder("p") / record.file), text);
            // An empty file loads as the empty text, not null.
            EXPECT_EQ(call(record.load, {{"projectId", "p"}}), text) << record.load;
        }
    }
    // The records never touch meta.json, so the folder is still no project.
    EXPECT_FALSE(fs::exists(project_folder("p") / "meta.json"));
    EXPECT_EQ(call_text("list_projects"), "[]");
}

TEST_F(RecordCommandsTest, LoadForAProjectWithoutAFolderCreatesOnlyTheFolder) {
    for (const auto& record : records) {
        // Every row needs a start without the folder, because the load of the row before has just
        // created it.
        fs::remove_all(projects());
        EXPECT_EQ(call_text(record.load, {{"projectId", "new"}}), "null");
        EXPECT_TRUE(fs::is_directory(project_folder("new")));
        EXPECT_TRUE(fs::is_empty(project_folder("new")));
    }
}

TEST_F(RecordCommandsTest, ReadErrors) {
    for (const auto& record : records) {
        put_file(project_folder("bad") / record.file, "\xff\xfe");
        EXPECT_EQ(call_error(record.load, {{"projectId", "bad"}}), "stream did not contain valid UTF-8");
        // A folder under the record's file name makes both loading and saving fail, with the same
        // text.
        fs::create_directories(project_folder("dir") / record.file);
        EXPECT_EQ(call_error(record.load, {{"projectId", "dir"}}), "Is a directory (os error 21)");
        EXPECT_EQ(call_error(record.save, {{"projectId", "dir"}, {record.text_key, "x"}}), "Is a directory (os error 21)");
    }
}

TEST_F(RecordCommandsTest, SavingARecordLeavesMetaAlone) {
    put_project(project_with({"a"}));
    // Compares the stored bytes rather than the parsed record, so a mere reformatting of meta.json
    // would be caught too.
    const std::string before = stored_text("p");
    EXPECT_EQ(call_text("save_preferences", {{"projectId", "p"}, {"prefsJson", "{}"}}), "null");
    EXPECT_EQ(stored_text("p"), before);
}

}  // namespace
}  // namespace penmar::testing
