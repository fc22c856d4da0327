// Self-update: asks the update service whether a newer version is offered, downloads the offered
// package, checks its minisign signature with the public key compiled into the program and only
// then replaces the installed program file, atomically. The package is the program file itself.
#pragma once

#include "platform/update_manifest.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace penmar::platform {

struct UpdaterSettings {
    std::string endpoint;         // with "{{target}}" and "{{current_version}}" still in it
    std::string public_key;       // base64 text of the minisign public key file
    std::string current_version;  // the running program's semantic version
    std::string target = "linux";
    std::filesystem::path install_path;  // the program file an update replaces
    bool https_only = true;              // release builds talk to the update service over https only
    std::string ca_file;                 // a test's own certificate authority; empty for the system's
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

// Limits of the transfers.
inline constexpr long update_connect_timeout_seconds = 30;
inline constexpr long update_check_timeout_seconds = 60;
inline constexpr long update_stall_seconds = 60;  // a download that receives nothing for this long fails
inline constexpr std::uint64_t update_manifest_limit_bytes = 1024 * 1024;
inline constexpr std::uint64_t update_package_limit_bytes = 1024ull * 1024 * 1024;

}  // namespace penmar::platform
