#include "commands/projects/project_lock.hpp"

#include "commands/projects/project_folder.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace penmar {

namespace {

// The project folders whose lock this thread holds. flock locks of two open files conflict even
// within one process, so a second lock of the same folder on the same thread would wait for ever.
thread_local std::vector<std::filesystem::path> held_on_this_thread;

}  // namespace

// The lock is taken on the project folder itself rather than on a lock file inside it: a folder
// cannot be replaced by an atomic rename the way meta.json is, and nothing new appears in the
// writer's project. flock locks belong to the open file, so the kernel drops them when a process
// dies, and a killed host never leaves a project locked.
ProjectLock::ProjectLock(std::string_view project_id) {
    auto folder = project_path(project_id);
    if (!folder) return;
    if (std::ranges::find(held_on_this_thread, *folder) != held_on_this_thread.end()) {
        nested_ = true;
        return;
    }
    fd_ = ::open(folder->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) return;
    while (::flock(fd_, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        ::close(fd_);
        fd_ = -1;
        return;
    }
    folder_ = std::move(*folder);
    held_on_this_thread.push_back(folder_);
}

ProjectLock::~ProjectLock() {
    if (fd_ < 0) return;
    std::erase(held_on_this_thread, folder_);
    ::close(fd_);
}

}  // namespace penmar
