// A data folder on a file system that keeps no locks: the project's lock cannot be taken, so no
// opening can know that a write of another start of the program is not under way in the project.
// The temporary files stay until an opening that holds the lock.
#include "fault_support.hpp"

#include <fstream>

namespace penmar::testing {
namespace {

TEST(UnlockableProject, OpeningRemovesLeftoversOnlyUnderTheLock) {
    ScratchHome home;
    std::string project_id, chapter_id;
    {
        HostProcess host(home.path());
        const auto created = host.call("create_project", {{"title", "Book"}, {"genre", ""}});
        ASSERT_TRUE(created.ok) << created.error;
        project_id = created.value.at("id");
        chapter_id = created.value.at("chapters").at(0).at("id");
        host.finish();
    }
    const std::vector<std::filesystem::path> leftovers = {
        home.project(project_id) / ".meta.json.0123456789abcdef.tmp",
        home.project(project_id) / "chapters" / ("." + chapter_id + ".lexical.0123456789abcdef.tmp"),
    };
    for (const auto& path : leftovers) std::ofstream(path) << "{\"cut";

    {
        HostProcess host(home.path(), {.environment = {"LD_PRELOAD=" PENMAR_FAILING_LOCK_PATH}});
        const auto opened = host.call("open_project", {{"projectId", project_id}});
        ASSERT_TRUE(opened.ok) << opened.error;
        host.finish();
    }
    for (const auto& path : leftovers) EXPECT_TRUE(std::filesystem::exists(path)) << path << " went without the lock";

    HostProcess host(home.path());
    ASSERT_TRUE(host.call("open_project", {{"projectId", project_id}}).ok);
    host.finish();
    for (const auto& path : leftovers) EXPECT_FALSE(std::filesystem::exists(path)) << path << " stayed under the lock";
}

}  // namespace
}  // namespace penmar::testing
