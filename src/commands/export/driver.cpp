// `export_project`: reads the project's chapters, builds the export model, and hands it to the
// writer of the chosen format. Nothing in the project folder is written.
#include "commands/export/chapter_blocks.hpp"
#include "commands/export/docx.hpp"
#include "commands/export/epub.hpp"
#include "commands/export/export_commands.hpp"
#include "commands/export/export_file_name.hpp"
#include "commands/export/pdf.hpp"
#include "commands/projects/project_folder.hpp"
#include "lib/files.hpp"
#include "lib/known_folders.hpp"
#include "lib/parallel.hpp"
#include "lib/path_id.hpp"

#include <algorithm>
#include <unordered_set>

namespace penmar {
namespace {

constexpr std::string_view export_folder_name = "Penmar Exports";

struct ChapterEntry {
    std::string id;
    std::string title = "Untitled";
    std::uint32_t order = 0;
};

// What a `meta.json` chapter entry says, read leniently: the export uses what it can and never
// refuses a project for a stray field.
ChapterEntry read_entry(const ordered_json& element) {
    ChapterEntry entry;
    if (!element.is_object()) return entry;
    if (const auto id = element.find("id"); id != element.end() && id->is_string()) entry.id = id->get<std::string>();
    if (const auto title = element.find("title"); title != element.end() && title->is_string())
        entry.title = title->get<std::string>();
    // A non-negative whole number keeps its low 32 bits; anything else sorts as 0.
    if (const auto order = element.find("order"); order != element.end()) {
        if (order->is_number_unsigned() || (order->is_number_integer() && order->get<std::int64_t>() >= 0))
            entry.order = static_cast<std::uint32_t>(order->get<std::uint64_t>() & 0xFFFFFFFFU);
    }
    return entry;
}

std::expected<std::vector<ExportChapter>, std::string> read_chapters(const ExportOptions& opts) {
    auto chapter_list = read_raw_chapter_list(opts.project_id, "No chapters array");
    if (!chapter_list) return std::unexpected(chapter_list.error());
    const auto& list = chapter_list->entries;
    const auto& chapters_folder = chapter_list->chapters_folder;

    const std::unordered_set<std::string> wanted(opts.chapter_ids.begin(), opts.chapter_ids.end());
    std::vector<ChapterEntry> entries;
    for (const auto& element : list) {
        ChapterEntry entry = read_entry(element);
        if (entry.id.empty()) continue;
        if (!wanted.empty() && !wanted.contains(entry.id)) continue;
        if (auto checked = check_path_id(entry.id); !checked) return std::unexpected(checked.error());
        entries.push_back(std::move(entry));
    }

    // Reading a book is mostly parsing its chapters, which are independent of each other.
    std::vector<ExportChapter> chapters(entries.size());
    for_each_index_in_parallel(entries.size(), [&](std::size_t i) {
        ChapterEntry& entry = entries[i];
        // A chapter that was never saved, or whose file cannot be read, is exported by title only.
        const auto content = read_text_file(chapters_folder / chapter_file_name(entry.id));
        chapters[i] = {std::move(entry.title), content ? build_export_blocks(*content) : std::vector<ExportBlock>{}, entry.order};
    });
    std::stable_sort(chapters.begin(), chapters.end(),
                     [](const ExportChapter& a, const ExportChapter& b) { return a.order < b.order; });
    return chapters;
}

std::expected<std::filesystem::path, std::string> export_folder() {
    auto base = documents_folder();
    if (!base) base = home_folder();
    if (!base) return std::unexpected(std::string(unknown_path_text));
    auto folder = *base / std::string(export_folder_name);
    // Exports are the writer's documents to hand on, not the program's own files.
    if (auto made = create_folders(folder, FileAccess::document); !made) return std::unexpected(made.error());
    return folder;
}

}  // namespace

CommandResult export_project(const ExportOptions& opts) {
    auto chapters = read_chapters(opts);
    if (!chapters) return std::unexpected(chapters.error());
    if (chapters->empty()) return std::unexpected(std::string("No chapters with content to export."));
    if (opts.format != "epub" && opts.format != "docx" && opts.format != "pdf")
        return std::unexpected("Unknown export format: " + opts.format);

    auto folder = export_folder();
    if (!folder) return std::unexpected(folder.error());
    const auto path = *folder / export_file_name(opts.title, opts.format);

    std::expected<void, std::string> written;
    if (opts.format == "epub") written = export_epub(*chapters, opts.title, opts.author, path);
    else if (opts.format == "docx") written = export_docx(*chapters, opts.title, opts.author, path);
    else written = export_pdf(*chapters, opts.title, path);
    if (!written) return std::unexpected(written.error());

    ordered_json answer = ordered_json::object();
    answer["path"] = path.string();  // the answer's writer shows bytes that are not UTF-8 as U+FFFD
    return answer;
}

}  // namespace penmar
