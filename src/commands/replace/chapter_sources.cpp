/*
 * Turns the raw chapter entries of a project's meta.json into titles, paths and file texts,
 * lenient about an entry's shape but strict about its id.
 */
#include "commands/replace/chapter_sources.hpp"

#include "commands/projects/project_folder.hpp"
#include "lib/files.hpp"
#include "lib/path_id.hpp"
#include "lib/strict_json.hpp"

namespace penmar {

std::expected<std::vector<ChapterSource>, std::string> load_project_chapters(std::string_view project_id) {
    auto chapter_list = read_raw_chapter_list(project_id, "No chapters in project meta");
    if (!chapter_list) return std::unexpected(chapter_list.error());

    std::vector<ChapterSource> sources;
    for (const auto& element : chapter_list->entries) {
        ChapterSource source;
        source.title = "Untitled";
        if (element.is_object()) {
            if (const auto id = element.find("id"); id != element.end() && id->is_string()) source.id = id->get<std::string>();
            if (const auto title = element.find("title"); title != element.end() && title->is_string())
                source.title = title->get<std::string>();
        }
        // An entry that is no object, or whose id is missing, empty or not a string, such as 7, is
        // skipped without an error.
        if (source.id.empty()) continue;
        // The id becomes a file name, and chapter_file_name leaves this check to its caller.
        if (auto checked = check_path_id(source.id); !checked) return std::unexpected(checked.error());
        source.path = chapter_list->chapters_folder / chapter_file_name(source.id);
        // An unreadable file does not end the call: the chapter stays listed with an empty text.
        if (auto content = read_text_file(source.path)) source.text = std::move(*content);
        sources.push_back(std::move(source));
    }
    return sources;
}

}  // namespace penmar
