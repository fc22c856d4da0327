// `preview_global_replace` and `global_replace`. Both count matches by the same rule; the preview
// only counts. Only chapter files are ever written, never `meta.json`, so word counts and time
// stamps stay as they were.
#include "commands/replace/replace_commands.hpp"

#include "commands/replace/chapter_sources.hpp"
#include "commands/replace/document_replace.hpp"
#include "lib/files.hpp"
#include "lib/parallel.hpp"

namespace penmar {

CommandResult preview_global_replace(const std::string& project_id, const std::string& find, bool case_sensitive) {
    ordered_json items = ordered_json::array();
    if (find.empty()) return items;
    auto sources = load_project_chapters(project_id);
    if (!sources) return std::unexpected(sources.error());

    const TextMatcher matcher(find, case_sensitive);
    std::vector<std::uint64_t> counts(sources->size(), 0);
    for_each_index_in_parallel(sources->size(), [&](std::size_t i) {
        // A chapter never saved, unreadable or not JSON has nothing to find.
        counts[i] = count_matches((*sources)[i].text, matcher).value_or(0);
    });
    for (std::size_t i = 0; i < sources->size(); ++i) {
        if (counts[i] == 0) continue;
        ordered_json item = ordered_json::object();
        item["chapter_id"] = (*sources)[i].id;
        item["chapter_title"] = (*sources)[i].title;
        item["match_count"] = counts[i];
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

    // The new texts are made on a few threads at once (the chapters are independent).
    const TextMatcher matcher(find, case_sensitive);
    std::vector<std::optional<RewrittenDocument>> rewritten(sources->size());
    for_each_index_in_parallel(sources->size(), [&](std::size_t i) {
        const std::string& text = (*sources)[i].text;
        const auto count = count_matches(text, matcher);
        if (count && *count > 0) rewritten[i] = rewrite_document(text, matcher, replace);
    });
    std::vector<FileReplacement> changed;
    for (std::size_t i = 0; i < sources->size(); ++i) {
        if (!rewritten[i] || rewritten[i]->count == 0) continue;
        changed.push_back({(*sources)[i].path, rewritten[i]->text});
        ++chapters_modified;
        occurrences_replaced += rewritten[i]->count;
    }
    // All changed chapters are written and flushed to disk together, then put in place in list
    // order. Each chapter is replaced whole: a write that fails (a full disk) changes no chapter,
    // and a crash among the renames leaves every chapter old or new, never torn.
    if (auto written = replace_files_atomically(changed); !written) return std::unexpected(written.error());
    return summary();
}

}  // namespace penmar
