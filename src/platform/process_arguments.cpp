#include "platform/process_arguments.hpp"

#include <cstring>

namespace penmar::platform {
namespace {

std::vector<std::string>& taken_arguments() {
    static std::vector<std::string> arguments;
    return arguments;
}

}  // namespace

void take_process_arguments(int argc, char** argv) {
    taken_arguments().assign(argv, argv + argc);
    // The kernel reads the command line from the memory the arguments were handed in, so clearing
    // those bytes clears what others can read; the NUL between them stays, as the length of the
    // area cannot change.
    for (int i = 1; i < argc; ++i) std::memset(argv[i], 0, std::strlen(argv[i]));
}

const std::vector<std::string>& process_arguments() { return taken_arguments(); }

}  // namespace penmar::platform
