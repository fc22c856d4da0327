// Whole-file reads and writes. Every file the program writes goes through `write_file_atomically`
// or `replace_files_atomically`, so a reader sees the old content or the new, never a torn file,
// whatever happens mid-write.
// Error texts are the system's message and code, "No such file or directory (os error 2)", without
// the path, because that is what the writer is shown.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace penmar {

struct FileError {
    int os_error = 0;  // errno, or 0 for errors that are not the system's (invalid UTF-8)
    std::string text;
};

// Who may read what the program makes. The program's own folders and files hold a writer's
// unpublished work (and the web view's session), so they are the user's alone whatever the umask
// says. Exports are documents the writer hands on, so they are made as they always were, like any
// program makes a document: readable by others unless the user's umask says otherwise.
enum class FileAccess {
    owner_only,  // folders 0700, files 0600
    document,    // folders 0777 and files 0644, less the umask
};

std::string os_error_text(int error_number);

// A path to what the descriptor `fd` is open on, wherever that now lies and however long its own path
// ("/proc/self/fd/<fd>").
std::filesystem::path descriptor_path(int fd);

std::expected<std::string, FileError> read_file(const std::filesystem::path& path);

// Reads a file that must hold UTF-8 text; other bytes answer "stream did not contain valid UTF-8".
std::expected<std::string, FileError> read_text_file(const std::filesystem::path& path);

// Writes to a temporary file in the same folder, flushes it to disk and renames it over `path`.
// The file gets the mode of `access`, also when it replaces one of another mode: a rewrite is a new
// file, and a file an earlier version made readable to others becomes private when next written.
std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                                                       FileAccess access = FileAccess::owner_only);

struct FileReplacement {
    std::filesystem::path path;
    std::string_view bytes;
};

// Replaces several files, each of them whole, for about the cost of one flush to disk: every new
// content goes to its temporary file first, all are flushed together, and only then are they
// renamed over their targets, in the order given. A write that fails changes no target and leaves
// no temporary file. A rename that fails (or a crash among the renames) leaves the targets before
// it replaced and the others as they were, each one whole either way.
std::expected<void, std::string> replace_files_atomically(std::span<const FileReplacement> files,
                                                          FileAccess access = FileAccess::owner_only);

// Creates the folder and every missing parent, each with the mode of `access`. Folders that are
// already there keep theirs.
std::expected<void, std::string> create_folders(const std::filesystem::path& path,
                                                FileAccess access = FileAccess::owner_only);

std::expected<void, std::string> remove_file(const std::filesystem::path& path);

// A temporary file of `write_file_atomically` is named "." + the target's name (at most
// `temporary_target_limit` bytes of it) + "." + 16 lowercase hexadecimal digits + ".tmp". For such a
// name, the part of the target's name it holds; none for any other name.
inline constexpr std::size_t temporary_target_limit = 200;
std::optional<std::string_view> temporary_file_target(std::string_view name);

// Removes what writes cut short by a crash left in `folder`: regular files with a temporary-file
// name whose target `is_ours` recognises as one of the files the program writes there; nothing
// else and nothing in sub-folders. The caller makes sure that no write into the folder is under
// way. Answers how many it removed; a folder that cannot be listed has none.
std::size_t remove_temporary_files(const std::filesystem::path& folder,
                                   const std::function<bool(std::string_view target)>& is_ours);

// A write past the file-size limit (RLIMIT_FSIZE) ends the process with SIGXFSZ unless the signal
// is ignored; ignored, the write fails with "File too large" like any other failed write, and the
// file it would have replaced stays whole. Both programs call this first thing.
void ignore_file_size_signal();

}  // namespace penmar
