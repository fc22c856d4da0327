// Ids that are not one plain file name, sent over the host's real input as the page would send
// them, through every command that takes an id: each is refused with the one refusal text before
// any path is built, and not a byte of the data folder changes, not even in the project next door
// or in the folders above the projects. Ids that pass the check but are long or odd are answered
// with an error or a result, never with a crash.
#include "fault_support.hpp"

#include "lib/path_id.hpp"

#include <cstdlib>
#include <fstream>
#include <map>

namespace penmar::testing {
namespace {

// Every file and folder under `root` with its bytes, for "nothing changed" checks.
std::map<std::string, std::string> snapshot(const std::filesystem::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const auto relative = std::filesystem::relative(entry.path(), root).string();
        files[relative] = entry.is_regular_file() ? file_bytes(entry.path()).value_or("<unreadable>") : "<folder>";
    }
    return files;
}

ordered_json export_args(const std::string& project, const std::string& title, const std::string& format) {
    ordered_json opts = {{"project_id", project}, {"chapter_ids", ordered_json::array()}, {"title", title},
                         {"format", format}, {"author", title}};
    return {{"opts", opts}};
}

// Each command that takes an id, with the other arguments it needs; `id_keys` are the arguments
// that take the hostile id in turn (a JSON pointer into the record).
struct IdCommand {
    std::string name;
    ordered_json args;
    std::vector<std::string> id_keys;
};

std::vector<IdCommand> id_commands(const std::string& project, const std::string& chapter) {
    const ordered_json p = {{"projectId", project}};
    auto with = [&](ordered_json extra) {
        ordered_json args = p;
        for (auto& [key, value] : extra.items()) args[key] = value;
        return args;
    };
    const std::vector<std::string> project_only = {"/projectId"};
    const std::vector<std::string> both = {"/projectId", "/chapterId"};
    return {
        {"open_project", p, project_only},
        {"rename_project", with({{"title", "t"}}), project_only},
        {"create_chapter", with({{"title", "t"}}), project_only},
        {"load_chapter", with({{"chapterId", chapter}}), both},
        {"save_chapter", with({{"chapterId", chapter}, {"content", "{}"}, {"wordCount", 1}}), both},
        {"rename_chapter", with({{"chapterId", chapter}, {"title", "t"}}), both},
        {"reorder_chapters", with({{"chapterIds", {chapter}}}), project_only},
        {"delete_chapter", with({{"chapterId", chapter}}), both},
        {"save_chapter_summary", with({{"chapterId", chapter}, {"summary", "s"}}), both},
        {"load_all_chapters", p, project_only},
        {"load_style_profile", p, project_only},
        {"save_style_profile", with({{"profileJson", "{}"}}), project_only},
        {"load_preferences", p, project_only},
        {"save_preferences", with({{"prefsJson", "{}"}}), project_only},
        {"load_chat_memory", p, project_only},
        {"save_chat_memory", with({{"memoryJson", "[]"}}), project_only},
        {"load_worldbuilding", p, project_only},
        {"save_worldbuilding", with({{"data", {{"entities", ordered_json::array()}, {"relationships", ordered_json::array()}}}}),
         project_only},
        {"merge_worldbuilding",
         with({{"newEntities", {{{"entity_type", "character"}, {"name", "Mara"}, {"description", ""}}}},
               {"newRelationships", ordered_json::array()}}),
         project_only},
        {"preview_global_replace", with({{"find", "Target"}, {"caseSensitive", false}}), project_only},
        {"global_replace", with({{"find", "Target"}, {"replace", "x"}, {"caseSensitive", false}}), project_only},
        {"export_project", export_args(project, "t", "epub"), {"/opts/project_id"}},
    };
}

// The commands that take an id but only hand it to the vector database, inside a request body
// (collection names, metadata): they build no path from it.
std::vector<IdCommand> database_id_commands() {
    const ordered_json entity = {{"entity_type", "character"}, {"name", "Mara"}, {"description", ""}};
    return {
        {"list_world_entities", {{"projectId", "p"}}, {"/projectId"}},
        {"store_world_entities",
         {{"payload", {{"project_id", "p"}, {"chapter_id", "c"}, {"packet_id", "k"}, {"entities", {entity}}}}},
         {"/payload/project_id", "/payload/chapter_id", "/payload/packet_id"}},
        {"index_document", {{"payload", {{"document_id", "d"}, {"content", "Mara walked home."}, {"chapter", 1}}}},
         {"/payload/document_id"}},
    };
}

// The ids a hostile page, a damaged file or a careless caller could send. Each would reach a file
// outside its project if it became a path.
const std::vector<std::string>& refused_ids() {
    static const std::vector<std::string> ids = {
        "", ".", "..", "../victim", "../../penmar", "victim/../victim", "/etc", "/", "a/b", "a\\b", "..\\..\\x",
        "C:", "C:x", std::string("victim\0x", 8), std::string(1, '\0'), "a\nb", "\r", "\t", "a\x1b[2J",
        "\x7f", "victim/", "./victim",
    };
    return ids;
}

class HostileIds : public ::testing::Test {
protected:
    ScratchHome home;
    HostProcess host{home.path()};
    std::string project;
    std::string chapter;

    void SetUp() override {
        // The project the calls name and, beside it, one they must never reach.
        for (const char* title : {"Target", "Victim"}) {
            const auto created = host.call("create_project", {{"title", title}, {"genre", ""}});
            ASSERT_TRUE(created.ok) << created.error;
            const std::string id = created.value.at("id");
            const std::string first = created.value.at("chapters").at(0).at("id");
            ASSERT_TRUE(host.call("save_chapter", {{"projectId", id}, {"chapterId", first},
                                                   {"content", chapter_document(title)}, {"wordCount", 1}})
                            .ok);
            ASSERT_TRUE(host.call("save_preferences", {{"projectId", id}, {"prefsJson", "{}"}}).ok);
            if (project.empty()) {
                project = id;
                chapter = first;
            }
        }
        // Files where the classic escapes would land.
        const auto data = home.projects().parent_path();
        std::filesystem::create_directories(home.projects() / "victim");
        for (const auto& path : {data / "meta.json", home.projects() / "meta.json", home.projects() / "victim" / "meta.json",
                                 home.path() / "x.lexical", data / "preferences.json"})
            std::ofstream(path) << "sentinel";
    }
};

TEST_F(HostileIds, EveryCommandRefusesThemAndChangesNothing) {
    const auto before = snapshot(home.path());
    for (const auto& command : id_commands(project, chapter)) {
        for (const auto& key : command.id_keys) {
            for (const auto& id : refused_ids()) {
                ordered_json args = command.args;
                args[ordered_json::json_pointer(key)] = id;
                const auto answer = host.call(command.name, args);
                EXPECT_FALSE(answer.ok) << command.name << " " << key << " " << ordered_json(id).dump() << " answered "
                                        << answer.value.dump();
                EXPECT_EQ(answer.error, invalid_path_id_text) << command.name << " " << key << " " << ordered_json(id).dump();
            }
        }
    }
    EXPECT_EQ(snapshot(home.path()), before) << "a refused id changed the data folder";
    host.finish();
}

// A meta.json damaged or written by someone else may list chapter ids that are paths. Every reader
// that builds chapter paths from that list refuses the whole call before reading or writing any
// chapter, even where the path would lead to a real chapter document that the search would change.
TEST_F(HostileIds, ChapterIdsInMetaJsonAreRefusedByEveryReader) {
    const auto lure = chapter_document("Target lure");
    std::ofstream(home.projects() / "victim.lexical") << lure;
    std::ofstream(home.projects().parent_path() / "victim.lexical") << lure;
    const auto meta_file = home.project(project) / "meta.json";
    auto meta = parse_json(file_bytes(meta_file).value_or("")).value().value;
    for (const std::string& id : std::vector<std::string>{"../../victim", "../../../victim", "a/b", "..", std::string("x\0y", 3)}) {
        meta["chapters"][0]["id"] = id;
        std::ofstream(meta_file, std::ios::trunc) << meta.dump(2);
        const auto before = snapshot(home.path());
        const std::vector<std::pair<std::string, ordered_json>> readers = {
            {"load_all_chapters", {{"projectId", project}}},
            {"preview_global_replace", {{"projectId", project}, {"find", "Target"}, {"caseSensitive", true}}},
            {"global_replace", {{"projectId", project}, {"find", "Target"}, {"replace", "x"}, {"caseSensitive", true}}},
            {"export_project", export_args(project, "t", "epub")},
        };
        for (const auto& [name, args] : readers) {
            const auto answer = host.call(name, args);
            EXPECT_FALSE(answer.ok) << name << " " << ordered_json(id).dump() << " answered " << answer.value.dump();
            EXPECT_EQ(answer.error, invalid_path_id_text) << name << " " << ordered_json(id).dump();
        }
        EXPECT_EQ(snapshot(home.path()), before) << ordered_json(id).dump();
    }
    host.finish();
}

// An export title becomes the export's file name: whatever it holds, the file lands in the exports
// folder under a plain name, and nothing else changes.
TEST_F(HostileIds, ExportTitlesNeverLeaveTheExportsFolder) {
    const auto before = snapshot(home.path());
    const auto exports = home.path() / "Penmar Exports";
    std::vector<std::string> titles = refused_ids();
    titles.insert(titles.end(), {"../../../../tmp/evil", "~/.bashrc", "$HOME", "a\u202eexe.txt", "con", std::string(400, '.')});
    for (const auto& title : titles) {
        for (const char* format : {"epub", "docx", "pdf"}) {
            const auto answer = host.call("export_project", export_args(project, title, format));
            ASSERT_TRUE(answer.ok) << ordered_json(title).dump() << " " << format << ": " << answer.error;
            const std::filesystem::path written = answer.value.at("path").get<std::string>();
            EXPECT_EQ(written.parent_path(), exports) << ordered_json(title).dump();
            EXPECT_TRUE(std::filesystem::is_regular_file(written)) << written;
        }
    }
    // Only the exports folder gained files.
    auto after = snapshot(home.path());
    std::erase_if(after, [](const auto& entry) { return entry.first.starts_with("Penmar Exports"); });
    EXPECT_EQ(after, before);
    host.finish();
}

// The vector database's commands answer every such id (a result or the database's refusal) and the
// data folder does not change. Needs the run's own Chroma server: a test must never write into a
// server the user runs.
TEST_F(HostileIds, DatabaseCommandsAnswerThemAndTouchNoFile) {
    if (!std::getenv("PENMAR_CHROMA_URL"))
        GTEST_SKIP() << "PENMAR_CHROMA_URL is not set, so no Chroma server was started for this run";
    const auto before = snapshot(home.path());
    for (const auto& command : database_id_commands()) {
        for (const auto& key : command.id_keys) {
            for (const auto& id : refused_ids()) {
                ordered_json args = command.args;
                args[ordered_json::json_pointer(key)] = id;
                const auto answer = host.call(command.name, args);
                if (!answer.ok) {
                    EXPECT_FALSE(answer.error.empty()) << command.name << " " << key;
                }
            }
        }
    }
    EXPECT_EQ(snapshot(home.path()), before) << "a database command changed the data folder";
    const auto opened = host.call("open_project", {{"projectId", project}});
    EXPECT_TRUE(opened.ok) << opened.error;
    host.finish();
}

// Ids that are one plain file name but unusual: too long for the file system, shell and wildcard
// characters, or names of things that already sit in the projects folder. The
// host answers each (an error or a result) and keeps serving; the other projects stay as they were.
TEST_F(HostileIds, OddButPlainIdsAreAnsweredWithoutHarm) {
    const auto target_before = snapshot(home.project(project));
    const std::vector<std::string> odd = {
        std::string(300, 'a'),    // longer than a file name may be
        std::string(5000, 'b'),   // longer than a path may be
        "meta.json",              // a file, not a folder, of the projects root after SetUp
        "victim",                 // a folder that holds a stray meta.json
        "-rf", "*", "$(reboot)", "%2e%2e", "nul", "con.txt", "😀",
    };
    for (const auto& command : id_commands(project, chapter)) {
        for (const auto& id : odd) {
            ordered_json args = command.args;
            args["projectId"] = id;
            const auto answer = host.call(command.name, args);
            if (!answer.ok) {
                EXPECT_FALSE(answer.error.empty()) << command.name;
            }
        }
    }
    // Still serving, and the named project was never touched by another project's id.
    const auto opened = host.call("open_project", {{"projectId", project}});
    EXPECT_TRUE(opened.ok) << opened.error;
    EXPECT_EQ(snapshot(home.project(project)), target_before);
    EXPECT_EQ(file_bytes(home.projects() / "meta.json"), "sentinel");
    host.finish();
}

}  // namespace
}  // namespace penmar::testing
