#include "lib/files.hpp"
#include "lib/held_data_folder.hpp"
#include "lib/strict_json.hpp"
#include "platform/single_instance.hpp"
#include "platform/single_instance_facility.hpp"
#include "support/run_command.hpp"
#include "support/temp_home.hpp"
#include "platform/fake_shell.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace penmar::platform {
namespace {

namespace fs = std::filesystem;

ordered_json call(const std::string& name, const ordered_json& args) {
    const auto answer = testing::run_command(name, args.dump());
    if (!answer) return {{"err", answer.error()}};
    return {{"ok", ordered_json::parse(*answer)}};
}

std::string file_text(const fs::path& path) { return read_file(path).value_or("<missing>"); }

// Everything below `folder`, as paths relative to it.
std::vector<std::string> entries_below(const fs::path& folder) {
    std::vector<std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) entries.push_back(fs::relative(entry.path(), folder));
    return entries;
}

// While the program runs, its data folder is renamed, or deleted and made again, and a later start
// claims the folder now at the old path as an instance of its own. The running instance keeps the
// folder it locked: it goes on saving into it wherever it was moved, or, the folder gone, refuses
// to save and says why. It never writes into the folder the new instance holds, nor makes one there.
TEST(HeldDataFolder, TheRunningInstanceWritesOnlyIntoTheFolderItLocked) {
    struct Case {
        std::string what;
        bool deleted;      // else renamed to `moved`
        bool later_start;  // a later start claims the path (and makes the folder there)
    };
    const std::vector<Case> cases = {
        {"renamed, then a later start", false, true},
        {"renamed", false, false},
        {"deleted, then a later start", true, true},
        {"deleted", true, false},
    };
    for (const auto& [what, deleted, later_start] : cases) {
        SCOPED_TRACE(what);
        testing::TempHome home;
        const fs::path data = home.data_folder();
        const fs::path moved = data.string() + ".bak";
        testing::FakeShell shell;
        SingleInstanceFacility running(nullptr);
        ASSERT_EQ(running.setup(shell), SetupOutcome::carry_on);

        const auto project = call("create_project", {{"title", "The Salt Road"}, {"genre", "Novel"}}).at("ok");
        const std::string project_id = project["id"];
        const std::string chapter_id = project["chapters"][0]["id"];
        const auto save = [&](const std::string& content) {
            return call("save_chapter",
                        {{"projectId", project_id}, {"chapterId", chapter_id}, {"content", content}, {"wordCount", 1}});
        };
        ASSERT_EQ(save("Before"), ordered_json({{"ok", nullptr}}));
        const fs::path chapter = fs::path("penmar/projects") / project_id / "chapters" / (chapter_id + ".lexical");
        ASSERT_EQ(file_text(data / chapter), "Before");

        if (deleted) fs::remove_all(data);
        else fs::rename(data, moved);
        // A later start finds no lock on the folder at the path and runs as an instance of its own.
        std::optional<InstanceClaim> later;
        if (later_start) {
            later = claim_single_instance(data, HandOff{}, nullptr);
            EXPECT_TRUE(std::holds_alternative<FirstInstance>(*later));
        }

        const auto saved = save("After");
        const auto created = call("create_project", {{"title", "Night Train"}, {"genre", "Novel"}});
        const auto listed = call("list_projects", ordered_json::object());
        if (!deleted) {
            EXPECT_EQ(saved, ordered_json({{"ok", nullptr}}));
            EXPECT_EQ(file_text(moved / chapter), "After");
            ASSERT_TRUE(created.contains("ok")) << created.dump();
            EXPECT_TRUE(fs::exists(moved / "penmar/projects" / created["ok"]["id"].get<std::string>() / "meta.json"));
            EXPECT_EQ(listed["ok"].size(), 2u) << listed.dump();
        } else {
            for (const auto& answer : {saved, created, listed})
                EXPECT_EQ(answer, ordered_json({{"err", data_folder_deleted_text}}));
        }
        // The folder at the path holds nothing of the running instance's, and is not made for it:
        // only the later instance's own socket.
        if (later_start) EXPECT_EQ(entries_below(data), std::vector<std::string>{std::string(instance_socket_name)});
        else EXPECT_FALSE(fs::exists(data));
    }
}

}  // namespace
}  // namespace penmar::platform
