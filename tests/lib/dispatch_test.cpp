/*
 * Checks the way from a command name and its JSON arguments to a handler and back to an answer.
 * Most cases use run_command and compare the answer as one string through error_of; the
 * BoundCommand tests instead bind recording_handler themselves and call it through run_bound,
 * which shows the decoded arguments and their order. The last two tests call dispatch_command
 * directly to check its callback and its return value. seen_arguments is shared by the
 * BoundCommand tests, so those that read it clear it first.
 */
#include "lib/command_binding.hpp"
#include "lib/dispatch.hpp"
#include "support/run_command.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <set>
#include <thread>
#include <string>

namespace {

using penmar::testing::run_command;

// The "ok: " prefix keeps a success apart from a failure: an answer whose text happens to equal
// the expected error still fails the comparison.
std::string error_of(const penmar::CommandAnswer& answer) { return answer ? "ok: " + *answer : answer.error(); }

// The set comparison catches a missing, extra or misspelt name but would hide a name listed twice,
// because a set drops duplicates. The size check on the table itself covers that case.
TEST(Dispatch, KnowsExactlyTheThirtyCommands) {
    const std::set<std::string> expected = {
        "list_projects",        "create_project",      "open_project",         "rename_project",
        "create_chapter",       "load_chapter",        "save_chapter",         "rename_chapter",
        "reorder_chapters",     "delete_chapter",      "save_chapter_summary", "load_all_chapters",
        "load_style_profile",   "save_style_profile",  "load_preferences",     "save_preferences",
        "load_chat_memory",     "save_chat_memory",    "load_worldbuilding",   "save_worldbuilding",
        "merge_worldbuilding",  "list_world_entities", "store_world_entities", "check_chroma_health",
        "index_document",       "query_bible",         "generate_plan",        "export_project",
        "preview_global_replace", "global_replace"};
    std::set<std::string> table;
    for (const auto& command : penmar::command_table()) table.insert(std::string(command.name));
    EXPECT_EQ(table, expected);
    EXPECT_EQ(penmar::command_table().size(), 30u);
}

class UnknownName : public ::testing::TestWithParam<std::string> {};

TEST_P(UnknownName, IsNotFound) {
    EXPECT_EQ(error_of(run_command(GetParam())), "Command " + GetParam() + " not found");
}

// Names must match to the byte: a changed case, an outer space, or one letter more or less makes a
// name unknown. The last name is built with its length, 14, to keep the NUL and the x after it; as
// a plain literal it would end at the NUL and become the known name load_chapter. The empty name
// gives a message with two spaces in a row.
INSTANTIATE_TEST_SUITE_P(Names, UnknownName,
                         ::testing::Values("Load_chapter", "load_chapter ", " load_chapter", "loadChapter",
                                           "load_chapte", "load_chapters", "", "plugin:opener|open_url",
                                           std::string("load_chapter\0x", 14)));

// A call with the whole error text it must produce, including the key and the command that the
// text names.
struct RefusedCall {
    std::string command;
    std::string args;
    std::string text;
    friend void PrintTo(const RefusedCall& c, std::ostream* os) { *os << c.command << " " << c.args; }
};

class RefusedArguments : public ::testing::TestWithParam<RefusedCall> {};

TEST_P(RefusedArguments, AreRefusedBeforeTheHandlerRuns) {
    EXPECT_EQ(error_of(run_command(GetParam().command, GetParam().args)), GetParam().text);
}

// A top-level key that is absent is reported as a missing required key of the command, while a
// value that is present but unfit carries the decoder's own message. Arguments given as [] or null
// count as having no keys, so the first key, projectId, is the one reported; projectid fails
// likewise, since keys are case-sensitive. Faults deeper down are blamed on the top-level key: a
// missing author inside opts names opts. As an array, opts needs exactly five elements, so four
// and six are both refused.
INSTANTIATE_TEST_SUITE_P(
    Calls, RefusedArguments,
    ::testing::Values(
        RefusedCall{"save_chapter", R"({"projectId":"p","chapterId":"c","content":"{}","wordCount":"12"})",
                    "invalid args `wordCount` for command `save_chapter`: invalid type: string \"12\", expected u32"},
        RefusedCall{"save_chapter", R"({"projectId":"p","chapterId":"c","content":"{}","wordCount":-1})",
                    "invalid args `wordCount` for command `save_chapter`: invalid value: integer `-1`, expected u32"},
        RefusedCall{"save_chapter", R"({"projectId":"p","chapterId":"c","content":"{}","wordCount":4294967296})",
                    "invalid args `wordCount` for command `save_chapter`: invalid value: integer `4294967296`, "
                    "expected u32"},
        RefusedCall{"save_chapter", R"({"projectId":"p","chapterId":"c","content":"{}","wordCount":3.5})",
                    "invalid args `wordCount` for command `save_chapter`: invalid type: floating point `3.5`, "
                    "expected u32"},
        RefusedCall{"save_chapter", R"({"projectId":"p","chapterId":"c"})",
                    "invalid args `content` for command `save_chapter`: command save_chapter missing required key "
                    "content"},
        RefusedCall{"load_chapter", R"({"projectid":"p","chapterId":"c"})",
                    "invalid args `projectId` for command `load_chapter`: command load_chapter missing required key "
                    "projectId"},
        RefusedCall{"load_chapter", R"([])",
                    "invalid args `projectId` for command `load_chapter`: command load_chapter missing required key "
                    "projectId"},
        RefusedCall{"load_chapter", R"(null)",
                    "invalid args `projectId` for command `load_chapter`: command load_chapter missing required key "
                    "projectId"},
        RefusedCall{"open_project", R"({"projectId":null})",
                    "invalid args `projectId` for command `open_project`: invalid type: null, expected a string"},
        RefusedCall{"global_replace", R"({"projectId":"p","find":"a","replace":"b","caseSensitive":0})",
                    "invalid args `caseSensitive` for command `global_replace`: invalid type: integer `0`, expected a "
                    "boolean"},
        RefusedCall{"export_project", R"({"opts":{"project_id":"p","chapter_ids":[],"title":"t","format":"epub"}})",
                    "invalid args `opts` for command `export_project`: missing field `author`"},
        RefusedCall{"export_project",
                    R"({"opts":{"project_id":"p","chapter_ids":[],"title":"t","title":"u","format":"epub","author":"a"}})",
                    "invalid args `opts` for command `export_project`: duplicate field `title`"},
        RefusedCall{"export_project", R"({"opts":["p",[],"t","epub"]})",
                    "invalid args `opts` for command `export_project`: invalid length 4, expected struct "
                    "ExportOptions with 5 elements"},
        RefusedCall{"export_project", R"({"opts":["p",[],"t","epub","a","x"]})",
                    "invalid args `opts` for command `export_project`: invalid length 6, expected fewer elements in "
                    "array"},
        RefusedCall{"reorder_chapters", R"({"projectId":"p","chapterIds":["a",2]})",
                    "invalid args `chapterIds` for command `reorder_chapters`: invalid type: integer `2`, expected a "
                    "string"},
        RefusedCall{"merge_worldbuilding",
                    R"({"projectId":"p","newEntities":[{"entity_type":"character","name":"A"}],"newRelationships":[]})",
                    "invalid args `newEntities` for command `merge_worldbuilding`: missing field `description`"},
        RefusedCall{"index_document", R"({"payload":{"document_id":"d","content":"c","chapter":1.0}})",
                    "invalid args `payload` for command `index_document`: invalid type: floating point `1.0`, "
                    "expected u32"},
        RefusedCall{"query_bible", R"({"payload":{"cursor_context":"c","n_results":-5}})",
                    "invalid args `payload` for command `query_bible`: invalid value: integer `-5`, expected u64"}));

// A handler of our own, bound the way the table binds the real ones.
std::string seen_arguments;

// Records its arguments before it decides the outcome, so an empty seen_arguments means that it
// never ran. For "p", 3 and true it stores "p/3/true".
penmar::CommandResult recording_handler(const std::string& project_id, std::uint32_t count, bool flag) {
    seen_arguments = project_id + "/" + std::to_string(count) + "/" + (flag ? "true" : "false");
    // This id lets a test ask for a failure that comes from the handler and not from decoding.
    if (project_id == "fail") return std::unexpected("Cannot delete the only chapter");
    // The keys are out of alphabetical order and the text holds a non-ASCII letter and a newline,
    // so a dump shows both the key order and the escaping.
    return penmar::ordered_json{{"z", 1}, {"a", "é\n"}};
}

// Runs the binding directly, without dispatch_command, so the result comes back as a return value.
// The arguments must be well-formed JSON.
penmar::CommandResult run_bound(const std::string& args) {
    // Bound once, on the first call. The last three names line up with the handler's three
    // parameters, in order.
    static const auto spec = penmar::bind_command<&recording_handler>("recording", penmar::CommandLane::project_files,
                                                                      "projectId", "projectId", "count", "flag");
    // Not const, because the document is moved into the shared pointer that the argument record
    // holds.
    auto document = penmar::parse_json(args);
    return spec.run(penmar::ArgumentRecord{std::make_shared<penmar::JsonDocument>(std::move(*document)), ""});
}

// Any text the page sends may end up in a file, and the program's files hold only UTF-8: a text
// that is not is refused before the command writes anything, so every file reads back.
TEST(Dispatch, TextsThatAreNotUtf8AreRefusedBeforeAnythingIsWritten) {
    // A complete JSON string, quotes included, ready to be spliced into the calls below. The byte
    // FF occurs nowhere in valid UTF-8.
    const std::string bad = "\"Ma\xFFra\"";
    // The key is the top-level argument that the error must name, even where the bad text sits
    // deeper: an entity's name inside data is reported as data.
    const struct {
        std::string command;
        std::string args;
        std::string key;
    } calls[] = {
        {"create_project", R"({"title":)" + bad + R"(,"genre":""})", "title"},
        {"rename_project", R"({"projectId":"p","title":)" + bad + "}", "title"},
        {"create_chapter", R"({"projectId":"p","title":)" + bad + "}", "title"},
        {"save_chapter", R"({"projectId":"p","chapterId":"c","content":)" + bad + R"(,"wordCount":1})", "content"},
        {"save_chapter", R"({"projectId":"p","chapterId":)" + bad + R"(,"content":"","wordCount":1})", "chapterId"},
        {"save_chapter_summary", R"({"projectId":"p","chapterId":"c","summary":)" + bad + "}", "summary"},
        {"save_preferences", R"({"projectId":"p","prefsJson":)" + bad + "}", "prefsJson"},
        {"save_worldbuilding",
         R"({"projectId":"p","data":{"entities":[{"id":"e","entity_type":"x","name":)" + bad +
             R"(,"description":"","x":0,"y":0}],"relationships":[]}})",
         "data"},
        {"merge_worldbuilding",
         R"({"projectId":"p","newEntities":[{"entity_type":"x","name":"N","description":)" + bad +
             R"(}],"newRelationships":[]})",
         "newEntities"},
        {"global_replace", R"({"projectId":"p","find":"a","replace":)" + bad + R"(,"caseSensitive":true})", "replace"},
        {"export_project",
         R"({"opts":{"project_id":"p","chapter_ids":[],"title":)" + bad + R"(,"format":"epub","author":""}})", "opts"},
    };
    for (const auto& call : calls) {
        // A new home for each call, so that a file left by one command can't be blamed on the
        // next.
        penmar::testing::TempHome home;
        EXPECT_EQ(error_of(run_command(call.command, call.args)),
                  penmar::invalid_args_text(call.key, call.command,
                                            "invalid value: text that is not UTF-8, expected a string"));
        // The right error alone would not prove the order of events; an empty home shows that the
        // refusal came before any file or folder was made there.
        EXPECT_TRUE(std::filesystem::is_empty(home.path())) << call.command << " wrote before it refused";
    }
}

// The keys arrive in reverse and with one extra, yet each value reaches its own parameter. The
// dump keeps z before a, leaves é as it is and writes the newline as an escape.
TEST(BoundCommand, DecodesInKeyOrderAndIgnoresExtraKeys) {
    seen_arguments.clear();
    const auto result = run_bound(R"({"extra":1,"flag":true,"count":3,"projectId":"p"})");
    ASSERT_TRUE(result);
    EXPECT_EQ(seen_arguments, "p/3/true");
    EXPECT_EQ(result->dump(), R"({"z":1,"a":"é\n"})");
}

// Two keys are at fault: count is absent and flag is a string. count is bound before flag, so it
// is the one reported.
TEST(BoundCommand, StopsAtTheFirstFailingKeyWithoutRunningTheHandler) {
    seen_arguments.clear();
    const auto result = run_bound(R"({"projectId":"p","flag":"yes"})");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "invalid args `count` for command `recording`: command recording missing required key count");
    EXPECT_EQ(seen_arguments, "");
}

// The arguments decode, so the error comes from the handler and must not gain the "invalid args"
// wording.
TEST(BoundCommand, PassesTheHandlersErrorUnchanged) {
    const auto result = run_bound(R"({"projectId":"fail","count":0,"flag":false})");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Cannot delete the only chapter");
}

// The callback passes its thread id through a promise, and future.get() blocks until that has
// happened.
TEST(Dispatch, AnswersOnAWorkerThreadNeverTheCallers) {
    std::promise<std::thread::id> answered_on;
    auto future = answered_on.get_future();
    const bool accepted = penmar::dispatch_command(
        {"list_projects", penmar::ArgumentRecord::from_value(nullptr),
         [&](penmar::CommandAnswer) { answered_on.set_value(std::this_thread::get_id()); }});
    // Has to be fatal: if the command were refused, no answer would come and the get below would
    // wait for ever.
    ASSERT_TRUE(accepted);
    EXPECT_NE(future.get(), std::this_thread::get_id());
}

// A refusal is told by the return value alone; the callback stays unused.
TEST(Dispatch, RefusesUnknownNamesWithoutAnswering) {
    bool answered = false;
    EXPECT_FALSE(penmar::dispatch_command(
        {"nope", penmar::ArgumentRecord::from_value(nullptr), [&](penmar::CommandAnswer) { answered = true; }}));
    // Waits for running commands to finish, so that a late answer would already have set the flag
    // when it is read.
    penmar::wait_for_idle_commands();
    EXPECT_FALSE(answered);
}

}  // namespace
