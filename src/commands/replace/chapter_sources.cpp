#include "commands/replace/chapter_sources.hpp"

#include "commands/projects/project_folder.hpp"
#include "lib/files.hpp"
#include "lib/path_id.hpp"
#include "lib/strict_json.hpp"

namespace penmar {

std::expected<std::vector<ChapterSource>, std::string> load_project_chapters(std::string_view project_id) {
    auto meta = meta_path(project_id);
    if (!meta) return std::unexpected(meta.error());
    auto chapters_folder = chapters_path(project_id);
    if (!chapters_folder) return std::unexpected(chapters_folder.error());

    const auto text = read_text_file(*meta);
    if (!text) return std::unexpected(text.error().text);
    const auto document = parse_json(*text);
    if (!document) return std::unexpected(document.error().text());
    const auto& value = document->value;
    const auto list = value.is_object() ? value.find("chapters") : value.end();
    if (!value.is_object() || list == value.end() || !list->is_array())
        return std::unexpected(std::string("No chapters in project meta"));

    std::vector<ChapterSource> sources;
    for (const auto& element : *list) {
        ChapterSource source;
        source.title = "Untitled";
        if (element.is_object()) {
            if (const auto id = element.find("id"); id != element.end() && id->is_string()) source.id = id->get<std::string>();
            if (const auto title = element.find("title"); title != element.end() && title->is_string())
                source.title = title->get<std::string>();
        }
        if (source.id.empty()) continue;
        if (auto checked = check_path_id(source.id); !checked) return std::unexpected(checked.error());
        source.path = *chapters_folder / chapter_file_name(source.id);
        if (auto content = read_text_file(source.path)) source.text = std::move(*content);
        sources.push_back(std::move(source));
    }
    return sources;
}

}  // namespace penmar
