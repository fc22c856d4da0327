#include "commands/continuity/all_chapters.hpp"

#include "commands/projects/chapter_document.hpp"
#include "commands/projects/project_folder.hpp"
#include "lib/files.hpp"
#include "lib/path_id.hpp"

namespace penmar {

// Reads meta.json as plain JSON, not as ProjectMeta, so it depends only on the chapters' `id` and
// `title`. Only meta.json can fail the call; a chapter that has no usable text is left out.
// Nothing here creates a folder: asking for a project that does not exist leaves no trace.
CommandResult load_all_chapters(const std::string& project_id) {
    const auto meta_file = meta_path(project_id);
    if (!meta_file) return std::unexpected(meta_file.error());
    const auto text = read_text_file(*meta_file);
    if (!text) return std::unexpected(text.error().text);
    const auto meta = parse_json(*text);
    if (!meta) return std::unexpected(meta.error().text());
    const auto chapters = meta->value.is_object() ? meta->value.find("chapters") : meta->value.end();
    if (!meta->value.is_object() || chapters == meta->value.end() || !chapters->is_array())
        return std::unexpected("No chapters array in project meta");

    const auto folder = chapters_path(project_id);
    if (!folder) return std::unexpected(folder.error());
    ordered_json result = ordered_json::array();
    for (const auto& element : *chapters) {
        std::string id;
        std::string title = "Untitled";
        if (element.is_object()) {
            if (const auto found = element.find("id"); found != element.end() && found->is_string()) id = *found;
            if (const auto found = element.find("title"); found != element.end() && found->is_string()) title = *found;
        }
        if (id.empty()) continue;
        // An id from the file becomes a file name, so it passes the same check as one from the page.
        if (auto checked = check_path_id(id); !checked) return std::unexpected(checked.error());
        const auto document = read_text_file(*folder / chapter_file_name(id));
        if (!document || document->empty()) continue;
        auto plain = chapter_plain_text(*document);
        if (!plain || plain->empty()) continue;
        ordered_json chapter = ordered_json::object();
        chapter["id"] = std::move(id);
        chapter["title"] = std::move(title);
        chapter["text"] = std::move(*plain);
        result.push_back(std::move(chapter));
    }
    return result;
}

}  // namespace penmar
