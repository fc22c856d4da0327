// `preview_global_replace` and `global_replace`. Both count matches by the same walk; the preview
// replaces with nothing on a copy it throws away. Only chapter files are ever written, never
// `meta.json`, so word counts and time stamps stay as they were.
#include "commands/replace/replace_commands.hpp"

#include "commands/replace/chapter_sources.hpp"
#include "commands/replace/document_replace.hpp"
#include "lib/files.hpp"

#include <nlohmann/json.hpp>

namespace penmar {
namespace {

// A rewritten chapter is compact JSON with every object's keys in ascending byte order, and only
// the quotation mark, the backslash and control characters escaped.
std::string sorted_compact_json(const ordered_json& value) {
    const nlohmann::json sorted(value);
    return sorted.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

CommandResult preview_global_replace(const std::string& project_id, const std::string& find, bool case_sensitive) {
    ordered_json items = ordered_json::array();
    if (find.empty()) return items;
    auto sources = load_project_chapters(project_id);
    if (!sources) return std::unexpected(sources.error());

    const TextMatcher matcher(find, case_sensitive);
    for (const auto& source : *sources) {
        if (source.text.empty()) continue;
        auto document = parse_json(source.text);
        if (!document) continue;
        const std::uint64_t count = replace_in_node(document->value, matcher, "");
        if (count == 0) continue;
        ordered_json item = ordered_json::object();
        item["chapter_id"] = source.id;
        item["chapter_title"] = source.title;
        item["match_count"] = count;
        items.push_back(std::move(item));
    }
    return items;
}

CommandResult global_replace(const std::string& project_id, const std::string& find, const std::string& replace,
                             bool case_sensitive) {
    std::uint64_t chapters_modified = 0;
    std::uint64_t occurrences_replaced = 0;
    auto summary = [&] {
        ordered_json value = ordered_json::object();
        value["chapters_modified"] = chapters_modified;
        value["occurrences_replaced"] = occurrences_replaced;
        return value;
    };
    if (find.empty()) return summary();
    auto sources = load_project_chapters(project_id);
    if (!sources) return std::unexpected(sources.error());

    const TextMatcher matcher(find, case_sensitive);
    for (const auto& source : *sources) {
        if (source.text.empty()) continue;
        auto document = parse_json(source.text);
        if (!document) continue;
        const std::uint64_t count = replace_in_node(document->value, matcher, replace);
        if (count == 0) continue;
        // Each chapter is replaced whole and atomically: a failed write leaves that chapter as it
        // was, and chapters written before it stay changed.
        if (auto written = write_file_atomically(source.path, sorted_compact_json(document->value)); !written)
            return std::unexpected(written.error());
        ++chapters_modified;
        occurrences_replaced += count;
    }
    return summary();
}

}  // namespace penmar
