#include "platform/process_restart.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace penmar::platform {
namespace {

// Runs in a child of the test (it closes descriptors of the process it runs in): holds a descriptor
// without close-on-exec, as the image before may have handed one over, lets go of the earlier image
// with `arguments`, and ends with status 0 when the descriptor and the arguments left are as expected.
void let_go_and_check(std::vector<std::string> arguments, bool descriptor_kept, std::vector<std::string> arguments_left) {
    const int inherited = ::open("/dev/null", O_RDONLY);
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(arguments.size());
    let_go_of_earlier_image(argc, argv.data());
    const bool kept = ::fcntl(inherited, F_GETFD) != -1;
    std::vector<std::string> left(argv.begin(), argv.begin() + argc);
    std::_Exit(inherited > 2 && kept == descriptor_kept && left == arguments_left && argv[argc] == nullptr ? 0 : 1);
}

TEST(LetGoOfEarlierImage, OnlyARestartedImageClosesWhatItWasHandedAndDropsTheMark) {
    const std::string mark(restarted_mark);
    EXPECT_EXIT(let_go_and_check({"penmar-studio", mark}, false, {"penmar-studio"}), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(let_go_and_check({"penmar-studio", mark, "penmar://open"}, false, {"penmar-studio", "penmar://open"}),
                ::testing::ExitedWithCode(0), "");
    // A start that is not a restart keeps what its starter handed it, the arguments included.
    EXPECT_EXIT(let_go_and_check({"penmar-studio"}, true, {"penmar-studio"}), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(let_go_and_check({"penmar-studio", "penmar://open", mark}, true, {"penmar-studio", "penmar://open", mark}),
                ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace penmar::platform
