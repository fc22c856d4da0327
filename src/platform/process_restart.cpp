#include "platform/process_restart.hpp"

#include "lib/files.hpp"
#include "lib/open_file_limit.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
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
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    // The new image starts with the open-file limit the system gave this one, and raises it itself.
    restore_given_open_file_limit();
    const std::string path = program.string();
    char* const arguments[] = {const_cast<char*>(path.c_str()), nullptr};
    ::execv(path.c_str(), arguments);
    const int error = errno;
    raise_open_file_limit();
    return "the program could not be started again: " + os_error_text(error);
}

}  // namespace penmar::platform
