/*
 * Creates, loads, saves, renames, reorders, summarises and deletes the chapters of a project. A
 * chapter lives in two places: its text in a file of its own, its title, order, word count and
 * summary in the project's meta.json. Commands that touch both do so in a chosen order, so that a
 * failure halfway does not leave meta.json listing a chapter whose file was never made or is
 * already gone. Errors from the helpers are passed on as the command's own error.
 */
#include "commands/projects/chapter_commands.hpp"

#include "commands/projects/project_folder.hpp"
#include "lib/files.hpp"
#include "lib/path_id.hpp"

#include <algorithm>

// Each command reads meta.json afresh, changes its copy and writes it back whole. Two commands on
// one project never overlap: the dispatcher runs every file command of a project in that project's
// lane, in the order the calls arrived, so no change is lost and no lock is needed here.

namespace penmar {
namespace {

// Runs before an id becomes part of a path. The project id is checked first, so its error wins
// when both are bad.
std::expected<void, std::string> check_ids(std::string_view project_id, std::string_view chapter_id) {
    if (auto checked = check_path_id(project_id); !checked) return checked;
    return check_path_id(chapter_id);
}

// The pointer leads into `meta.chapters`, so changes through it are what `write_meta` later
// stores. Adding, erasing or sorting chapters makes it stale.
ChapterMeta* find_chapter(ProjectMeta& meta, const std::string& chapter_id) {
    const auto found = std::find_if(meta.chapters.begin(), meta.chapters.end(),
                                    [&](const ChapterMeta& chapter) { return chapter.id == chapter_id; });
    return found == meta.chapters.end() ? nullptr : &*found;
}

// Turns a write that has no value of its own into a command result: JSON null on success, the
// error text otherwise.
CommandResult written_or_error(const std::expected<void, std::string>& written) {
    if (!written) return std::unexpected(written.error());
    return nullptr;
}

}  // namespace

CommandResult create_chapter(const std::string& project_id, const std::string& title) {
    auto meta = read_meta(project_id);
    if (!meta) return std::unexpected(meta.error());
    const std::string now = now_unix_seconds();
    // The new chapter goes last: with three chapters, at orders 0 to 2, it gets order 3. Its word
    // count starts at 0 and it has no summary.
    const ChapterMeta chapter{new_id(), title, static_cast<std::uint32_t>(meta->chapters.size()), 0, now, now,
                              std::nullopt};
    const auto folder = chapters_dir(project_id);
    if (!folder) return std::unexpected(folder.error());
    const auto file = *folder / chapter_file_name(chapter.id);
    // The empty file is made before meta.json lists the chapter, so a failure here leaves
    // meta.json as it was.
    if (auto created = write_file_atomically(file, ""); !created) return std::unexpected(created.error());
    meta->chapters.push_back(chapter);
    meta->updated_at = now;
    if (auto written = write_meta(project_id, *meta); !written) {
        // The chapter did not come into being, so its file goes too: no chapter file is left
        // that meta.json does not list.
        remove_file(file);
        return std::unexpected(written.error());
    }
    return chapter_meta_json(chapter);
}

CommandResult load_chapter(const std::string& project_id, const std::string& chapter_id) {
    if (auto checked = check_ids(project_id, chapter_id); !checked) return std::unexpected(checked.error());
    const auto folder = chapters_dir(project_id);
    if (!folder) return std::unexpected(folder.error());
    const auto file = *folder / chapter_file_name(chapter_id);
    // A chapter without a readable file loads as empty text and not as an error.
    if (!metadata_readable(file)) return "";
    auto text = read_text_file(file);
    if (!text) return std::unexpected(text.error().text);
    // `*text` is not a plain local variable, so without the move the whole chapter would be
    // copied.
    return std::move(*text);
}

// The text is written before meta.json. If the second step fails, the command returns an error
// although the new text is already on disk. `word_count` is stored as the caller gives it and is
// not compared with `content`.
CommandResult save_chapter(const std::string& project_id, const std::string& chapter_id, const std::string& content,
                           std::uint32_t word_count) {
    if (auto checked = check_ids(project_id, chapter_id); !checked) return std::unexpected(checked.error());
    const auto folder = chapters_dir(project_id);
    if (!folder) return std::unexpected(folder.error());
    // Replaced through a temporary file: a failed save leaves the previous chapter whole.
    if (auto saved = write_file_atomically(*folder / chapter_file_name(chapter_id), content); !saved)
        return std::unexpected(saved.error());

    auto meta = read_meta(project_id);
    if (!meta) return std::unexpected(meta.error());
    const std::string now = now_unix_seconds();
    // An id that meta.json does not list changes no chapter entry, but the project's own time is
    // still updated.
    if (ChapterMeta* chapter = find_chapter(*meta, chapter_id)) {
        chapter->word_count = word_count;
        chapter->updated_at = now;
    }
    meta->updated_at = now;
    return written_or_error(write_meta(project_id, *meta));
}

// Only meta.json changes: the file name is made from the id, so a new title needs no file to be
// moved.
CommandResult rename_chapter(const std::string& project_id, const std::string& chapter_id, const std::string& title) {
    if (auto checked = check_ids(project_id, chapter_id); !checked) return std::unexpected(checked.error());
    auto meta = read_meta(project_id);
    if (!meta) return std::unexpected(meta.error());
    const std::string now = now_unix_seconds();
    if (ChapterMeta* chapter = find_chapter(*meta, chapter_id)) {
        chapter->title = title;
        chapter->updated_at = now;
    }
    meta->updated_at = now;
    return written_or_error(write_meta(project_id, *meta));
}

// Each listed chapter takes its place in `chapter_ids` as its order. Ids that match no chapter are
// passed over but still use up their position, and chapters that are not listed keep the order
// they had.
CommandResult reorder_chapters(const std::string& project_id, const std::vector<std::string>& chapter_ids) {
    auto meta = read_meta(project_id);
    if (!meta) return std::unexpected(meta.error());
    const std::string now = now_unix_seconds();
    for (std::size_t position = 0; position < chapter_ids.size(); ++position)
        if (ChapterMeta* chapter = find_chapter(*meta, chapter_ids[position]))
            chapter->order = static_cast<std::uint32_t>(position);
    // Stable, so chapters with equal orders stay as they were. With A, B, C at 0, 1, 2 and the ids
    // C, A, the orders become A 1, B 1, C 0 and the result is C, A, B.
    std::stable_sort(meta->chapters.begin(), meta->chapters.end(),
                     [](const ChapterMeta& a, const ChapterMeta& b) { return a.order < b.order; });
    meta->updated_at = now;
    return written_or_error(write_meta(project_id, *meta));
}

CommandResult delete_chapter(const std::string& project_id, const std::string& chapter_id) {
    if (auto checked = check_ids(project_id, chapter_id); !checked) return std::unexpected(checked.error());
    auto meta = read_meta(project_id);
    if (!meta) return std::unexpected(meta.error());
    // Keeps at least one chapter in the project. The test comes before the id is looked up, so
    // with one chapter left any id gets this error.
    if (meta->chapters.size() <= 1) return std::unexpected("Cannot delete the only chapter");
    std::erase_if(meta->chapters, [&](const ChapterMeta& chapter) { return chapter.id == chapter_id; });
    // Closes the gap: deleting the second of three leaves orders 0 and 1. `create_chapter` relies
    // on this when it takes the number of chapters as the next order.
    for (std::size_t position = 0; position < meta->chapters.size(); ++position)
        meta->chapters[position].order = static_cast<std::uint32_t>(position);
    meta->updated_at = now_unix_seconds();
    // meta.json goes first: if this write fails, the chapter is still listed and its file is still
    // there.
    if (auto written = write_meta(project_id, *meta); !written) return std::unexpected(written.error());

    const auto folder = chapters_dir(project_id);
    if (!folder) return std::unexpected(folder.error());
    const auto file = *folder / chapter_file_name(chapter_id);
    // A file that is already gone is no error, as the chapter has left meta.json by now.
    if (metadata_readable(file))
        if (auto removed = remove_file(file); !removed) return std::unexpected(removed.error());
    return nullptr;
}

CommandResult save_chapter_summary(const std::string& project_id, const std::string& chapter_id,
                                   const std::string& summary) {
    if (auto checked = check_ids(project_id, chapter_id); !checked) return std::unexpected(checked.error());
    auto meta = read_meta(project_id);
    if (!meta) return std::unexpected(meta.error());
    if (ChapterMeta* chapter = find_chapter(*meta, chapter_id)) {
        // An empty summary clears the stored one, so "no summary" has a single form in meta.json.
        if (summary.empty()) chapter->summary.reset();
        else chapter->summary = summary;
    }
    // Unlike the other changes, a summary leaves the update times of the chapter and the project
    // alone.
    return written_or_error(write_meta(project_id, *meta));
}

}  // namespace penmar
