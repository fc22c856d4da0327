#include "commands/projects/project_commands.hpp"

#include "commands/projects/project_folder.hpp"
#include "commands/projects/project_lock.hpp"
#include "lib/files.hpp"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace penmar {

namespace {

// Gives up on a listing that keeps failing: a damaged folder can report the same error forever.
constexpr int listing_errors_in_a_row_limit = 16;

// The names in `folder` as the system lists them. An entry the listing reports as an error is
// skipped and the listing goes on with the next, so one unreadable entry does not hide the
// projects after it. No listing at all answers no names.
std::vector<std::string> folder_entries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    DIR* listing = ::opendir(folder.c_str());
    if (!listing) return names;
    for (int errors_in_a_row = 0; errors_in_a_row < listing_errors_in_a_row_limit;) {
        errno = 0;
        const dirent* entry = ::readdir(listing);
        if (!entry) {
            if (errno == 0) break;  // the end of the listing
            ++errors_in_a_row;
            continue;
        }
        errors_in_a_row = 0;
        const std::string_view name(entry->d_name);
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(listing);
    return names;
}

}  // namespace

CommandResult list_projects() {
    const auto root = projects_dir();
    if (!root) return std::unexpected(root.error());

    std::vector<ProjectMeta> projects;
    // Anything that is not a readable project (a stray file, a folder without meta.json, a meta.json
    // that does not parse) is left out without a word: one damaged project must not hide the others.
    for (const auto& name : folder_entries(*root)) {
        const auto meta_file = *root / name / meta_file_name;
        if (!metadata_readable(meta_file)) continue;
        const auto text = read_text_file(meta_file);
        if (!text) continue;
        auto meta = parse_meta(*text);
        if (!meta) continue;
        projects.push_back(std::move(*meta));
    }
    // Newest first by the stamp's text, compared byte by byte as the stored form dictates.
    std::stable_sort(projects.begin(), projects.end(),
                     [](const ProjectMeta& a, const ProjectMeta& b) { return a.created_at > b.created_at; });

    ordered_json result = ordered_json::array();
    for (const auto& project : projects) result.push_back(project_meta_json(project));
    return result;
}

CommandResult create_project(const std::string& title, const std::string& genre) {
    const std::string project_id = new_id();
    const std::string now = now_unix_seconds();
    const ChapterMeta first{new_id(), "Chapter 1", 0, 0, now, now, std::nullopt};
    const ProjectMeta meta{project_id, title, genre, now, now, {first}};

    // The folders are new, so a failure before meta.json is written takes them away again rather
    // than leaving an empty project folder that no list shows. Only empty folders are removed.
    auto remove_folders = [](const std::filesystem::path& chapters) {
        ::rmdir(chapters.c_str());
        ::rmdir(chapters.parent_path().c_str());
    };
    const auto folder = chapters_dir(project_id);
    if (!folder) {
        if (const auto chapters = chapters_path(project_id)) remove_folders(*chapters);
        return std::unexpected(folder.error());
    }
    // No call of this process knows the id yet, but another process may find the project once
    // meta.json is there and open it, which clears away unfinished writes; the lock keeps that
    // from taking the first chapter's file before it is in place.
    const ProjectLock lock(project_id);
    if (auto written = write_meta(project_id, meta); !written) {
        remove_folders(*folder);
        return std::unexpected(written.error());
    }
    if (auto created = write_file_atomically(*folder / chapter_file_name(first.id), ""); !created)
        return std::unexpected(created.error());
    return project_meta_json(meta);
}

CommandResult open_project(const std::string& project_id) {
    auto meta = read_meta(project_id);
    if (!meta) return std::unexpected(meta.error());
    // Only under the project's lock (the dispatcher's, which this holds again) is no write of this
    // or any other process under way here, so that every temporary file of the store left in the
    // project is a leftover. Without the lock the leftovers wait for a later opening.
    if (const ProjectLock lock(project_id); lock.held()) remove_write_leftovers(project_id);
    return project_meta_json(*meta);
}

CommandResult rename_project(const std::string& project_id, const std::string& title) {
    auto meta = read_meta(project_id);
    if (!meta) return std::unexpected(meta.error());
    meta->title = title;
    meta->updated_at = now_unix_seconds();
    if (auto written = write_meta(project_id, *meta); !written) return std::unexpected(written.error());
    return nullptr;
}

}  // namespace penmar
