/*
 * Answers the page's path commands by looking the command up in a fixed table, whose function
 * reads the arguments, runs one of the text helpers or the folder lookup, and returns a result
 * that is answered at once. Joining and resolving both end in the same normalization, so their
 * results share one form. Setup has to run before calls, because it stores the identifier from
 * which the program's own folders are built.
 */
#include "platform/path_facility.hpp"

#include "platform/facility_arguments.hpp"
#include "platform/process_restart.hpp"

#include "lib/known_folders.hpp"

#include <glib.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <vector>

namespace penmar::platform {
namespace {

// Stops at one character so that the root survives: "/a//" becomes "/a" and "//" becomes "/". The
// result is a view into the caller's text.
std::string_view without_trailing_slashes(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return path;
}

std::expected<std::filesystem::path, std::string> data_folder() {
    return xdg_base_folder("XDG_DATA_HOME", ".local/share");
}

// Hands a failed lookup on unchanged, so calls can be nested without a check between them. `name`
// must be relative, since the path operator drops the folder when its right side is absolute.
std::expected<std::filesystem::path, std::string> below(std::expected<std::filesystem::path, std::string> folder,
                                                        const std::string& name) {
    if (!folder) return folder;
    return *folder / name;
}

std::expected<std::filesystem::path, std::string> user_folder(GUserDirectory directory, std::string_view name) {
    const char* folder = g_get_user_special_dir(directory);
    // GLib gives null for a user folder that is not configured. The string stays GLib's, so it is
    // copied into the path and not freed.
    if (!folder || !*folder) return std::unexpected("the " + std::string(name) + " folder is not set up");
    return std::filesystem::path(folder);
}

}  // namespace

// Keeps the parts as a stack that ".." pops. "/a/./b/../../../c" pushes a and b, pops both,
// ignores the third ".." at the root and gives "/c"; the relative "a/../../b" gives "../b". Links
// are not followed, as this works on text alone.
std::string normalize_path(std::string_view path) {
    const bool absolute = path.starts_with('/');
    std::vector<std::string_view> parts;
    while (!path.empty()) {
        const auto end = path.find('/');
        const std::string_view part = path.substr(0, end);
        // Without another slash this was the last part, and the emptied view ends the loop.
        path = end == std::string_view::npos ? std::string_view() : path.substr(end + 1);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // A ".." already kept cannot be cancelled by the next one, so "../.." stays as it is.
            if (!parts.empty() && parts.back() != "..") parts.pop_back();
            else if (!absolute) parts.push_back(part);  // above the root is the root
            continue;
        }
        parts.push_back(part);
    }
    std::string normal = absolute ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) normal += '/';
        normal += parts[i];
    }
    // Only a relative path can end up empty, as "a/.." does; an absolute one has at least "/".
    return normal.empty() ? "." : normal;
}

// An absolute part does not start the path afresh: "/a" and "/b" give "/a/b".
std::string join_paths(std::span<const std::string> parts) {
    std::string joined;
    for (const auto& part : parts) {
        // Skipping empty parts keeps an empty first part from turning "b" into "/b".
        if (part.empty()) continue;
        if (!joined.empty()) joined += '/';
        joined += part;
    }
    return normalize_path(joined);
}

// Builds from the right and stops once the text is absolute: "/a", "/b", "c" give "/b/c", and "/a"
// is never looked at. `working_folder` must be absolute for the result to be so.
std::string resolve_paths(std::span<const std::string> parts, const std::string& working_folder) {
    std::string resolved;
    for (auto part = parts.rbegin(); part != parts.rend() && !resolved.starts_with('/'); ++part) {
        if (part->empty()) continue;
        resolved = resolved.empty() ? *part : *part + "/" + resolved;
    }
    // With no usable part this yields the working folder and a slash, which normalizing removes.
    if (!resolved.starts_with('/')) resolved = working_folder + "/" + resolved;
    return normalize_path(resolved);
}

std::string path_dirname(std::string_view path) {
    path = without_trailing_slashes(path);
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return ".";
    // A slash at position 0 is the root itself and is kept, so "/a" gives "/". The second trimming
    // serves doubled slashes: "a//b" is cut to "a/" and then to "a".
    return std::string(without_trailing_slashes(path.substr(0, slash == 0 ? 1 : slash)));
}

std::string path_basename(std::string_view path, std::string_view ext) {
    path = without_trailing_slashes(path);
    if (path == "/") return "";
    // For a bare name rfind gives npos, and adding 1 wraps to 0, so the whole name is taken.
    std::string_view name = path.substr(path.rfind('/') + 1);
    // `ext` is compared as given, dot included: ".txt" turns "a.txt" into "a", but a file named
    // just ".txt" keeps its name.
    if (!ext.empty() && name.size() > ext.size() && name.ends_with(ext)) name.remove_suffix(ext.size());
    return std::string(name);
}

std::string path_extname(std::string_view path) {
    const std::string name = path_basename(path);
    const auto dot = name.rfind('.');
    // A leading dot marks a hidden file, not an extension.
    if (dot == std::string::npos || dot == 0) return "";
    // Only the last dot counts: "a.tar.gz" gives "gz", and "a." gives an empty text.
    return name.substr(dot + 1);
}

std::expected<std::filesystem::path, std::string> known_folder(std::string_view name, const std::string& identifier) {
    if (name == "home") return home_folder();
    if (name == "cache") return xdg_base_folder("XDG_CACHE_HOME", ".cache");
    if (name == "config") return xdg_base_folder("XDG_CONFIG_HOME", ".config");
    if (name == "data" || name == "localData") return data_folder();
    if (name == "font") return below(data_folder(), "fonts");
    if (name == "executable") return xdg_base_folder("XDG_BIN_HOME", ".local/bin");
    if (name == "appData" || name == "appLocalData") return below(data_folder(), identifier);
    if (name == "appConfig") return below(xdg_base_folder("XDG_CONFIG_HOME", ".config"), identifier);
    if (name == "appCache") return below(xdg_base_folder("XDG_CACHE_HOME", ".cache"), identifier);
    if (name == "appLog") return below(below(data_folder(), identifier), "logs");
    if (name == "temp") return std::filesystem::path(g_get_tmp_dir());
    if (name == "runtime") {
        const std::string runtime = environment_folder("XDG_RUNTIME_DIR");
        // Unlike the base folders above, this one is looked up without a default below the home
        // folder, so an unset one is an error.
        if (runtime.empty()) return std::unexpected("the runtime folder is not set up");
        return std::filesystem::path(runtime);
    }
    if (name == "resource") {
        auto program = executable_path();
        if (!program) return std::unexpected(program.error());
        return program->parent_path();
    }
    // The documents folder is the one exports go to.
    if (name == "document") return documents_folder();
    static const std::pair<std::string_view, GUserDirectory> user_folders[] = {
        {"audio", G_USER_DIRECTORY_MUSIC},        {"desktop", G_USER_DIRECTORY_DESKTOP},
        {"download", G_USER_DIRECTORY_DOWNLOAD},  {"picture", G_USER_DIRECTORY_PICTURES},
        {"public", G_USER_DIRECTORY_PUBLIC_SHARE}, {"template", G_USER_DIRECTORY_TEMPLATES},
        {"video", G_USER_DIRECTORY_VIDEOS},
    };
    for (const auto& [folder_name, directory] : user_folders)
        if (name == folder_name) return user_folder(directory, name);
    return std::unexpected("unknown folder " + std::string(name));
}

namespace {

using PathCommand = std::function<CommandResult(const FacilityCall&, const std::string& identifier)>;

// A command answered from the call's `path` alone.
template <typename Answer>
PathCommand path_command(Answer answer) {
    // `answer` is captured by value because the returned function lives on in the static table. It
    // must accept the path as its one argument and return something JSON can hold, here text or a
    // bool.
    return [answer](const FacilityCall& call, const std::string&) -> CommandResult {
        auto path = required_argument<std::string>(call, "path");
        if (!path) return std::unexpected(path.error());
        return ordered_json(answer(*path));
    };
}

// Built on the first call and unchanged afterwards. The keys are views of string literals, so they
// stay valid as long as the table.
const std::map<std::string_view, PathCommand>& path_commands() {
    static const std::map<std::string_view, PathCommand> commands{
        {"join", [](const FacilityCall& call, const std::string&) -> CommandResult {
             auto parts = required_argument<std::vector<std::string>>(call, "paths");
             if (!parts) return std::unexpected(parts.error());
             return ordered_json(join_paths(*parts));
         }},
        {"resolve", [](const FacilityCall& call, const std::string&) -> CommandResult {
             auto parts = required_argument<std::vector<std::string>>(call, "paths");
             if (!parts) return std::unexpected(parts.error());
             std::error_code error;
             // The error_code form turns a failure, such as a deleted working folder, into an
             // answer instead of an exception.
             const auto working_folder = std::filesystem::current_path(error);
             if (error) return std::unexpected("the working folder cannot be found: " + error.message());
             return ordered_json(resolve_paths(*parts, working_folder.string()));
         }},
        {"resolve_directory", [](const FacilityCall& call, const std::string& identifier) -> CommandResult {
             auto directory = required_argument<std::string>(call, "directory");
             if (!directory) return std::unexpected(directory.error());
             auto path = optional_argument<std::string>(call, "path");
             if (!path) return std::unexpected(path.error());
             auto folder = known_folder(*directory, identifier);
             if (!folder) return std::unexpected(folder.error());
             // Joined as text and not with the path operator, so a `path` of "/x" lands below the
             // folder instead of replacing it. A missing `path` becomes an empty part, which is
             // skipped.
             const std::string parts[] = {folder->string(), path->value_or("")};
             return ordered_json(join_paths(parts));
         }},
        {"normalize", path_command(normalize_path)},
        {"dirname", path_command(path_dirname)},
        {"basename", [](const FacilityCall& call, const std::string&) -> CommandResult {
             auto path = required_argument<std::string>(call, "path");
             if (!path) return std::unexpected(path.error());
             auto ext = optional_argument<std::string>(call, "ext");
             if (!ext) return std::unexpected(ext.error());
             return ordered_json(path_basename(*path, ext->value_or("")));
         }},
        {"extname", path_command(path_extname)},
        {"is_absolute", path_command([](std::string_view path) { return path.starts_with('/'); })},
    };
    return commands;
}

}  // namespace

std::expected<SetupOutcome, std::string> PathFacility::setup(Shell& shell) {
    identifier_ = shell.context().config.identifier;
    return SetupOutcome::carry_on;
}

bool PathFacility::call(FacilityCall& call) {
    const auto& commands = path_commands();
    const auto command = commands.find(call.command);
    // An unknown command is left unanswered, and false reports that it was not handled here.
    if (command == commands.end()) return false;
    call.answer(command->second(call, identifier_));
    return true;
}

}  // namespace penmar::platform
