// The data folder as the running instance holds it. The instance locks the folder itself, not its
// path; a folder renamed while the program runs keeps the lock, and a new start then finds no lock
// at the old path and runs as an instance of its own there. Were the project store to go on
// addressing projects by that path, it would create the folders afresh and write beside the new
// instance, holding no lock there. So once the instance holds its data folder, the store addresses
// the folder through a descriptor of it: it goes on writing into the folder it locked, wherever that
// is moved, and a folder that was deleted takes no more writes and says why.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace penmar {

inline constexpr const char* data_folder_deleted_text =
    "the data folder was deleted while the program was running; nothing more is saved until the program is started again";

class HeldDataFolder {
public:
    // Opens the folder `locked_folder` is open on (the descriptor the instance's lock is on) anew
    // and makes it the one the project store works in. One folder is held at a time.
    static std::expected<HeldDataFolder, std::string> hold(int locked_folder);

    // The store goes back to the folder's path. Only once no command runs any more.
    ~HeldDataFolder();
    HeldDataFolder(HeldDataFolder&& other) noexcept;
    HeldDataFolder& operator=(HeldDataFolder&&) = delete;
    HeldDataFolder(const HeldDataFolder&) = delete;

private:
    explicit HeldDataFolder(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// The folder the project store works in: the held data folder, addressed through its descriptor
// ("/proc/self/fd/<descriptor>"), while one is held; else `app_data_folder()`. A held folder that was
// deleted answers `data_folder_deleted_text`.
std::expected<std::filesystem::path, std::string> store_data_folder();

}  // namespace penmar
