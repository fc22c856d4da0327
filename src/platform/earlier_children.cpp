#include "platform/earlier_children.hpp"

#include <glib.h>
#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace penmar::platform {
namespace {

// The parent of the process whose /proc/<pid>/stat line is `stat`, or -1. The command's name,
// between parentheses, may hold blanks and parentheses itself: the parent's id is the second field
// after the last ')'.
pid_t parent_in_stat(const std::string& stat) {
    const auto name_end = stat.rfind(')');
    if (name_end == std::string::npos || stat.size() < name_end + 4) return -1;
    const auto parent = stat.find(' ', name_end + 2);
    if (parent == std::string::npos) return -1;
    pid_t value = -1;
    const char* first = stat.data() + parent + 1;
    if (std::from_chars(first, stat.data() + stat.size(), value).ec != std::errc{}) return -1;
    return value;
}

}  // namespace

std::vector<pid_t> child_processes() {
    std::vector<pid_t> children;
    const pid_t self = ::getpid();
    std::error_code error;
    for (std::filesystem::directory_iterator entry("/proc", error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        pid_t pid = 0;
        if (std::from_chars(name.data(), name.data() + name.size(), pid).ec != std::errc{}) continue;
        std::ifstream file(entry->path() / "stat");
        const std::string stat{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        if (parent_in_stat(stat) == self) children.push_back(pid);
    }
    return children;
}

void reap_children_of_earlier_image() {
    // GLib's watch waits for the process once it ends, or at once when it has ended already.
    for (const pid_t child : child_processes())
        g_child_watch_add(child, [](GPid pid, gint, gpointer) { g_spawn_close_pid(pid); }, nullptr);
}

}  // namespace penmar::platform
