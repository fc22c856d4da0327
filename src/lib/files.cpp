#include "lib/files.hpp"

#include "lib/utf8.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

namespace penmar {

std::string os_error_text(int error_number) {
    char buffer[256];
    // The GNU strerror_r returns the message, which may or may not live in `buffer`.
    const char* message = strerror_r(error_number, buffer, sizeof buffer);
    return std::string(message) + " (os error " + std::to_string(error_number) + ")";
}

std::filesystem::path descriptor_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

namespace {

FileError last_error() {
    const int error_number = errno;
    return {error_number, os_error_text(error_number)};
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

constexpr std::size_t temporary_suffix_digits = 16;
constexpr std::string_view temporary_extension = ".tmp";

std::string temporary_name(const std::filesystem::path& target) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    char suffix[20];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
    // The temporary name must itself fit the 255-byte name limit, also for a target whose own
    // name is close to it. The prefix makes a stray temporary file recognisable, and
    // `temporary_file_target` recognises exactly this form.
    return "." + target.filename().string().substr(0, temporary_target_limit) + "." + suffix +
           std::string(temporary_extension);
}

}  // namespace

std::expected<std::string, FileError> read_file(const std::filesystem::path& path) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return std::unexpected(last_error());
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return std::unexpected(last_error());
    if (S_ISDIR(info.st_mode)) return std::unexpected(FileError{EISDIR, os_error_text(EISDIR)});
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    while (true) {
        const ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(last_error());
        }
        if (count == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
    return bytes;
}

std::expected<std::string, FileError> read_text_file(const std::filesystem::path& path) {
    auto bytes = read_file(path);
    if (bytes && !is_valid_utf8(*bytes)) return std::unexpected(FileError{0, "stream did not contain valid UTF-8"});
    return bytes;
}

namespace {

mode_t file_mode(FileAccess access) { return access == FileAccess::owner_only ? 0600 : 0644; }
mode_t folder_mode(FileAccess access) { return access == FileAccess::owner_only ? 0700 : 0777; }

std::filesystem::path folder_of(const std::filesystem::path& path) {
    return path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
}

// One new content on its way to its target: a temporary file beside the target, removed again
// unless it was renamed over the target.
class PendingFile {
public:
    PendingFile() = default;
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;
    ~PendingFile() {
        if (!temporary_.empty()) ::unlink(temporary_.c_str());
    }

    // Creates the temporary file, writes `bytes` and starts writing them to disk without waiting.
    std::expected<void, std::string> write(const std::filesystem::path& target, std::string_view bytes,
                                           FileAccess access) {
        const auto temporary = folder_of(target) / temporary_name(target);
        fd_.reset(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, file_mode(access)));
        // A failure here is the target's own problem (a folder in the way, a missing folder), and
        // is reported as it would be for the target.
        if (fd_.get() < 0) return std::unexpected(last_error().text);
        temporary_ = temporary;
        // The umask can only take bits away from the mode asked for; a private file is made 0600
        // exactly, so that the program can always read back what it wrote.
        if (access == FileAccess::owner_only && ::fchmod(fd_.get(), 0600) != 0) return std::unexpected(last_error().text);
        std::size_t written = 0;
        while (written < bytes.size()) {
            const ssize_t count = ::write(fd_.get(), bytes.data() + written, bytes.size() - written);
            if (count < 0) {
                if (errno == EINTR) continue;
                return std::unexpected(last_error().text);
            }
            written += static_cast<std::size_t>(count);
        }
        // Only a hint: the flush below is what makes the bytes durable.
        ::sync_file_range(fd_.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
        return {};
    }

    // Waits until the bytes are on disk and closes the file.
    std::expected<void, std::string> flush() {
        if (::fsync(fd_.get()) != 0) return std::unexpected(last_error().text);
        if (::close(fd_.release()) != 0) return std::unexpected(last_error().text);
        return {};
    }

    std::expected<void, std::string> rename_over(const std::filesystem::path& target) {
        if (::rename(temporary_.c_str(), target.c_str()) != 0) return std::unexpected(last_error().text);
        temporary_.clear();
        return {};
    }

private:
    FileDescriptor fd_{-1};
    std::filesystem::path temporary_;
};

// Makes the renames into `folder` durable.
void flush_folder(const std::filesystem::path& folder) {
    FileDescriptor folder_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder_fd.get() >= 0) ::fsync(folder_fd.get());
}

}  // namespace

std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                                                       FileAccess access) {
    const FileReplacement file{path, bytes};
    return replace_files_atomically(std::span(&file, 1), access);
}

std::expected<void, std::string> replace_files_atomically(std::span<const FileReplacement> files, FileAccess access) {
    // Every file's bytes are on their way to the disk before the first flush waits, so the file
    // system writes them and commits its journal together: a batch costs about one flush. The
    // files are taken in groups so that a large batch does not hold too many files open at once.
    constexpr std::size_t group_size = 128;
    std::vector<PendingFile> pending(files.size());
    for (std::size_t start = 0; start < files.size(); start += group_size) {
        const std::size_t end = std::min(files.size(), start + group_size);
        for (std::size_t i = start; i < end; ++i)
            if (auto written = pending[i].write(files[i].path, files[i].bytes, access); !written) return written;
        for (std::size_t i = start; i < end; ++i)
            if (auto flushed = pending[i].flush(); !flushed) return flushed;
    }
    // Only now does any target change; a failure above removed every temporary file with `pending`.
    std::vector<std::filesystem::path> folders;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (auto renamed = pending[i].rename_over(files[i].path); !renamed) return renamed;
        auto folder = folder_of(files[i].path);
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(std::move(folder));
    }
    for (const auto& folder : folders) flush_folder(folder);
    return {};
}

std::expected<void, std::string> create_folders(const std::filesystem::path& path, FileAccess access) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) return {};
        return std::unexpected(os_error_text(ENOTDIR));
    }
    // Finds the deepest folder that is there, then makes the missing ones below it from the top down.
    std::vector<std::filesystem::path> missing;
    for (auto folder = path; !folder.empty(); folder = folder.parent_path()) {
        if (::stat(folder.c_str(), &info) == 0) break;
        if (errno != ENOENT) return std::unexpected(last_error().text);
        missing.push_back(folder);
        if (folder.parent_path() == folder) break;
    }
    for (auto folder = missing.rbegin(); folder != missing.rend(); ++folder) {
        if (::mkdir(folder->c_str(), folder_mode(access)) != 0) {
            // Another thread or process may have made it in the meantime.
            if (errno == EEXIST && ::stat(folder->c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
            return std::unexpected(last_error().text);
        }
        // As with files, the umask may only take bits away: a private folder is made 0700 exactly.
        if (access == FileAccess::owner_only && ::chmod(folder->c_str(), 0700) != 0)
            return std::unexpected(last_error().text);
    }
    return {};
}

std::expected<void, std::string> remove_file(const std::filesystem::path& path) {
    if (::unlink(path.c_str()) != 0) return std::unexpected(last_error().text);
    return {};
}

std::optional<std::string_view> temporary_file_target(std::string_view name) {
    if (!name.starts_with('.') || !name.ends_with(temporary_extension)) return std::nullopt;
    name.remove_prefix(1);
    name.remove_suffix(temporary_extension.size());
    if (name.size() < temporary_suffix_digits + 2) return std::nullopt;  // a target's name, a dot and the digits
    const auto digits = name.substr(name.size() - temporary_suffix_digits);
    if (!std::ranges::all_of(digits, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }))
        return std::nullopt;
    name.remove_suffix(temporary_suffix_digits);
    if (!name.ends_with('.')) return std::nullopt;
    name.remove_suffix(1);
    if (name.empty() || name.size() > temporary_target_limit) return std::nullopt;
    return name;
}

std::size_t remove_temporary_files(const std::filesystem::path& folder,
                                   const std::function<bool(std::string_view target)>& is_ours) {
    DIR* listing = ::opendir(folder.c_str());
    if (!listing) return 0;
    std::size_t removed = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const auto target = temporary_file_target(entry->d_name);
        if (!target || !is_ours(*target)) continue;
        // Only a regular file is a leftover of ours; a link or a folder of that name stays.
        struct stat info {};
        if (::fstatat(::dirfd(listing), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
            continue;
        if (::unlinkat(::dirfd(listing), entry->d_name, 0) == 0) ++removed;
    }
    ::closedir(listing);
    return removed;
}

void ignore_file_size_signal() { ::signal(SIGXFSZ, SIG_IGN); }

}  // namespace penmar
