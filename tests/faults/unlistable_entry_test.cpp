// A projects folder whose listing reports one entry as an error (a damaged or remote file system):
// that entry is left out and every other project is still listed.
#include "fault_support.hpp"

namespace penmar::testing {
namespace {

TEST(UnlistableEntry, ListProjectsSkipsItAndListsTheRest) {
    ScratchHome home;
    constexpr std::size_t project_count = 5;
    {
        HostProcess host(home.path());
        for (std::size_t i = 0; i < project_count; ++i)
            ASSERT_TRUE(host.call("create_project", {{"title", "Book " + std::to_string(i)}, {"genre", ""}}).ok);
        host.finish();
    }

    HostProcess host(home.path(), {.environment = {"LD_PRELOAD=" PENMAR_FAILING_LISTING_PATH}});
    const auto listed = host.call("list_projects");
    ASSERT_TRUE(listed.ok) << listed.error;
    EXPECT_EQ(listed.value.size(), project_count - 1) << listed.value.dump();
    host.finish();
}

}  // namespace
}  // namespace penmar::testing
