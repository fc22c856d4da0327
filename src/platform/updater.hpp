// Self-update: asks the update service whether a newer version is offered, downloads the offered
// package, checks its minisign signature with the public key compiled into the program and only
// then replaces the installed program file, atomically. The package is the program file itself.
//
// A release is signed with its version and file name in the signature's trusted comment,
// "version:<version> file:<file name>", where the file name is the last segment of the package
// url's path. The comment is signed together with the signature, so the updater installs a package
// only under the version and the name it was signed for: an old, genuinely signed package offered
// under a higher version is refused.
#pragma once

#include "platform/update_manifest.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace penmar::platform {

// Limits of the transfers.
inline constexpr long update_connect_timeout_seconds = 30;
inline constexpr long update_check_timeout_seconds = 60;
inline constexpr long update_stall_seconds = 60;  // a download that receives nothing for this long fails
// The package is the program file: a few megabytes, some forty with debugging information. Thirty
// minutes lets even that arrive over a connection of 25 kB/s, and still ends a download that
// trickles along without ever stalling, which the stall limit alone never would.
inline constexpr std::chrono::seconds update_download_limit{30 * 60};
inline constexpr std::uint64_t update_manifest_limit_bytes = 1024 * 1024;
inline constexpr std::uint64_t update_package_limit_bytes = 1024ull * 1024 * 1024;

struct UpdaterSettings {
    std::string endpoint;         // with "{{target}}" and "{{current_version}}" still in it
    std::string public_key;       // base64 text of the minisign public key file
    std::string current_version;  // the running program's semantic version
    std::string target = "linux";
    std::filesystem::path install_path;  // the program file an update replaces
    bool https_only = true;              // release builds talk to the update service over https only
    std::string ca_file;                 // a test's own certificate authority; empty for the system's
    std::chrono::seconds download_limit = update_download_limit;  // for the whole package download
};

// The update service's manifest when it offers a version newer than the running one; nullopt when
// it offers nothing (204) or nothing newer. Any other answer is an error.
std::expected<std::optional<UpdateManifest>, std::string> check_for_update(const UpdaterSettings& settings);

struct DownloadListener {
    std::function<void(std::optional<std::uint64_t> content_length)> started;
    std::function<void(std::uint64_t chunk_length)> progress;
    std::function<void()> finished;
};

// Downloads `update`'s package beside the installed program, reporting the download, verifies its
// signature, and renames it over the installed program. On any failure the installed program is
// left as it was and the download is removed.
std::expected<void, std::string> download_and_install(const UpdaterSettings& settings, const UpdateManifest& update,
                                                      const DownloadListener& listener);

// The trusted comment a release's signature carries: "version:0.2.0 file:penmar-studio-0.2.0".
std::string update_trusted_comment(std::string_view version, std::string_view file_name);

// The last segment of the url's path, without query or fragment; empty when the path ends in "/".
std::string update_package_file_name(std::string_view url);

// Removes the partial downloads (".<program>.update-XXXXXX", plain files only) that a download
// ended by a crash or a kill left beside `program`. Anything else in the folder stays.
void remove_update_leftovers(const std::filesystem::path& program);

}  // namespace penmar::platform
