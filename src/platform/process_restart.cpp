#include "platform/process_restart.hpp"

#include "lib/files.hpp"
#include "lib/open_file_limit.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace penmar::platform {

std::expected<std::filesystem::path, std::string> executable_path() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::unexpected("the program's own file cannot be found: " + error.message());
    return path;
}

std::string restart_program(const std::filesystem::path& program) {
    std::fflush(nullptr);
    // The program started again opens what it needs. Whatever this image holds stays behind with
    // it, also what libraries opened without close-on-exec (WebKit's and GLib's /dev/urandom and
    // memory statistics): only standard input, output and error pass to the new image.
    // The new image closes them too, first thing: another thread of this one can open a descriptor
    // without the flag between this marking and the exec.
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    // The new image starts with the open-file limit the system gave this one, and raises it itself.
    restore_given_open_file_limit();
    const std::string path = program.string();
    char* const arguments[] = {const_cast<char*>(path.c_str()), const_cast<char*>(restarted_mark.data()), nullptr};
    ::execv(path.c_str(), arguments);
    const int error = errno;
    raise_open_file_limit();
    return "the program could not be started again: " + os_error_text(error);
}

void let_go_of_earlier_image(int& argc, char** argv) {
    if (argc < 2 || argv[1] != restarted_mark) return;
    ::close_range(3, ~0U, 0);
    // The mark goes from the command line others can read, as every argument does.
    std::memset(argv[1], 0, restarted_mark.size());
    for (int i = 1; i < argc; ++i) argv[i] = argv[i + 1];
    argc -= 1;
}

}  // namespace penmar::platform
