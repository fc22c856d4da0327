#include "lib/held_data_folder.hpp"

#include "lib/files.hpp"
#include "lib/known_folders.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <utility>

namespace penmar {
namespace {

std::atomic<int> held_folder{-1};

}  // namespace

std::expected<HeldDataFolder, std::string> HeldDataFolder::hold(int locked_folder) {
    // A description of its own: the lock stays with the instance's descriptor alone.
    const int fd = ::openat(locked_folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::unexpected("cannot open the data folder: " + os_error_text(errno));
    // The store's paths lead through /proc; where they do not lead to this folder, it is not held.
    struct stat folder {};
    struct stat through_path {};
    std::string refused;
    if (::fstat(fd, &folder) != 0 || ::stat(descriptor_path(fd).c_str(), &through_path) != 0)
        refused = "cannot reach the data folder through its descriptor: " + os_error_text(errno);
    else if (folder.st_dev != through_path.st_dev || folder.st_ino != through_path.st_ino)
        refused = "cannot reach the data folder through its descriptor";
    else if (int none = -1; !held_folder.compare_exchange_strong(none, fd))
        refused = "a data folder is held already";
    if (!refused.empty()) {
        ::close(fd);
        return std::unexpected(refused);
    }
    return HeldDataFolder(fd);
}

HeldDataFolder::HeldDataFolder(HeldDataFolder&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

HeldDataFolder::~HeldDataFolder() {
    if (fd_ < 0) return;
    held_folder.store(-1);
    ::close(fd_);
}

std::expected<std::filesystem::path, std::string> store_data_folder() {
    const int fd = held_folder.load();
    if (fd < 0) return app_data_folder();
    struct stat folder {};
    if (::fstat(fd, &folder) != 0) return std::unexpected(os_error_text(errno));
    // Nothing can be made in a deleted folder any more; the writer is told why instead of "No such
    // file or directory".
    if (folder.st_nlink == 0) return std::unexpected(std::string(data_folder_deleted_text));
    return descriptor_path(fd);
}

}  // namespace penmar
