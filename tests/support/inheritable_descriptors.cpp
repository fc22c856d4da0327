/*
 * Lists the descriptors a process would pass on to a program it starts, by walking its folder
 * under /proc. The process can open and close descriptors during the walk, so one that vanishes
 * halfway is left out instead of failing the test. Comparing two such lists shows what was opened
 * in between.
 */
#include "support/inheritable_descriptors.hpp"

#include <fcntl.h>

#include <filesystem>
#include <fstream>
#include <system_error>

namespace penmar::testing {
namespace {

// The "flags:" line of /proc/<pid>/fdinfo/<fd> gives the descriptor's open flags in octal,
// O_CLOEXEC among them.
bool close_on_exec(const std::filesystem::path& fdinfo) {
    std::ifstream file(fdinfo);
    // Base 8 matters: "flags: 02000002" has the close-on-exec bit 02000000 of x86 Linux set, and
    // read as decimal it would test other bits.
    for (std::string line; std::getline(file, line);)
        if (line.starts_with("flags:")) return (std::stoul(line.substr(6), nullptr, 8) & O_CLOEXEC) != 0;
    return true;  // closed meanwhile
}

}  // namespace

Descriptors inheritable_descriptors(pid_t pid) {
    const std::filesystem::path process = "/proc/" + std::to_string(pid);
    Descriptors found;
    std::error_code error;
    // When the folder cannot be opened or read further, the loop ends and the answer holds what
    // was found so far, possibly nothing.
    for (std::filesystem::directory_iterator entry(process / "fd", error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        const int fd = std::stoi(name);
        if (fd <= 2 || close_on_exec(process / "fdinfo" / name)) continue;
        std::error_code gone;
        const auto target = std::filesystem::read_symlink(entry->path(), gone);
        if (!gone) found.emplace(fd, target.string());
    }
    return found;
}

Descriptors descriptors_added(const Descriptors& before, const Descriptors& now) {
    Descriptors added;
    // Numbers are reused, so the target is compared too: 5 as "pipe:[12]" before and
    // "socket:[4711]" now counts as added.
    for (const auto& [fd, target] : now)
        if (const auto known = before.find(fd); known == before.end() || known->second != target) added.emplace(fd, target);
    return added;
}

}  // namespace penmar::testing
