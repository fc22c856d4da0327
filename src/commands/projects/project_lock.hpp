// The advisory lock of one project folder. Inside one process the project's lane already runs its
// file commands one at a time; this lock does the same across processes that share a data folder,
// so that one process's read-modify-write of meta.json (or of any other project file) cannot
// overlap another's and lose its change.
#pragma once

#include <filesystem>
#include <string_view>

namespace penmar {

class ProjectLock {
public:
    // Waits until the lock of the project's folder is held. An id that `check_path_id` refuses, a
    // folder that does not exist yet and a file system without locks all leave nothing locked: the
    // command then runs as it would without the lock and meets its own error, if any. A thread that
    // already holds the lock (a command run under the dispatcher's) holds it again at once.
    explicit ProjectLock(std::string_view project_id);
    ~ProjectLock();
    ProjectLock(const ProjectLock&) = delete;
    ProjectLock& operator=(const ProjectLock&) = delete;

    // Whether this thread holds the project's lock now, so that no write of this or any other
    // process on the same data folder is under way in the project.
    bool held() const { return fd_ >= 0 || nested_; }

private:
    int fd_ = -1;
    bool nested_ = false;
    std::filesystem::path folder_;
};

}  // namespace penmar
