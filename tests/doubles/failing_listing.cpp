// Loaded into penmar-host with LD_PRELOAD: the first entry of the first listing of a folder named
// "projects" is reported as an error (EIO) instead of its name, and the listing then goes on as
// usual, as a damaged or remote file system does. Every other listing is left alone.
#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

namespace {

std::atomic<bool> failed_once{false};

bool lists_projects(DIR* listing) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", ::dirfd(listing));
    char target[PATH_MAX];
    const ssize_t length = ::readlink(link, target, sizeof target - 1);
    if (length <= 0) return false;
    const std::string path(target, static_cast<std::size_t>(length));
    return path.ends_with("/projects");
}

template <typename Entry>
Entry* next_entry(DIR* listing, Entry* (*real)(DIR*)) {
    Entry* entry = real(listing);
    if (!entry || std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) return entry;
    if (!failed_once.load() && lists_projects(listing) && !failed_once.exchange(true)) {
        errno = EIO;
        return nullptr;
    }
    return entry;
}

}  // namespace

extern "C" dirent* readdir(DIR* listing) {
    static auto real = reinterpret_cast<dirent* (*)(DIR*)>(::dlsym(RTLD_NEXT, "readdir"));
    return next_entry(listing, real);
}

extern "C" dirent64* readdir64(DIR* listing) {
    static auto real = reinterpret_cast<dirent64* (*)(DIR*)>(::dlsym(RTLD_NEXT, "readdir64"));
    return next_entry(listing, real);
}
