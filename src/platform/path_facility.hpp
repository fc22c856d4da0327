// The shell's path helpers ("plugin:path|<command>"): text operations on paths of this system and
// the folders the desktop knows. Nothing here reads or creates a file; a path answered is only text.
//
//   join {paths}            the parts joined with "/" and normalized ("." for nothing)
//   normalize {path}        "." and ".." taken out, "/" runs made one, no trailing "/" but the root
//   resolve {paths}         the parts taken from the right up to the first absolute one, against
//                           the working folder, normalized
//   dirname {path}          the folder part, "." for a bare name, "/" for the root
//   basename {path, ext?}   the last part, without `ext` when it ends so and is more than `ext`
//   extname {path}          the extension of the last part without its dot, "" for none
//   is_absolute {path}      whether it begins with "/"
//   resolve_directory {directory, path?}
//                           a known folder by name (below), with `path` joined to it
#pragma once

#include "platform/facility.hpp"

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace penmar::platform {

class PathFacility final : public Facility {
public:
    std::string_view name() const override { return "path"; }
    std::expected<SetupOutcome, std::string> setup(Shell& shell) override;
    bool call(FacilityCall& call) override;

private:
    std::string identifier_;
};

std::string normalize_path(std::string_view path);
std::string join_paths(std::span<const std::string> parts);
std::string resolve_paths(std::span<const std::string> parts, const std::string& working_folder);
std::string path_dirname(std::string_view path);
std::string path_basename(std::string_view path, std::string_view ext = {});
std::string path_extname(std::string_view path);

// The known folders, by name, found as the desktop finds them (XDG base and user folders): "home",
// "cache", "config", "data", "localData", "runtime", "temp", "font", "executable", the user folders
// "audio", "desktop", "document", "download", "picture", "public", "template" and "video", the
// program's own "appData", "appLocalData", "appConfig", "appCache" and "appLog" (its identifier
// below the data, configuration and cache folders), and "resource", the folder of the program
// file. An error names a folder that is unknown or not set up on this system.
std::expected<std::filesystem::path, std::string> known_folder(std::string_view name, const std::string& identifier);

}  // namespace penmar::platform
