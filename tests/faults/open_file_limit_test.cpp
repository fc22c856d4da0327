// Programs that hold many sockets take all the open files their hard limit allows: a desktop session
// starts them with a soft limit of 1,024 below a far higher hard one.
#include "host_process.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace penmar::testing {
namespace {

TEST(OpenFileLimit, TheHostRaisesItsSoftLimitToTheHardLimit) {
    rlimit own{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &own), 0);
    const rlim_t hard = std::min<rlim_t>(own.rlim_max, 4096);
    if (hard <= 1024) GTEST_SKIP() << "the hard limit here is " << own.rlim_max;
    ScratchHome home;
    HostProcess host(home.path(), {.open_files_limit = rlimit{1024, hard}});
    ASSERT_TRUE(host.call("list_projects").ok);
    const std::string both = std::to_string(hard);
    EXPECT_THAT(host.limit_line("Max open files"), ::testing::MatchesRegex("Max open files +" + both + " +" + both + " +files *"));
}

}  // namespace
}  // namespace penmar::testing
