#include "commands/continuity/all_chapters.hpp"

#include "commands/projects/chapter_document.hpp"
#include "commands/projects/project_folder.hpp"
#include "lib/files.hpp"
#include "lib/path_id.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

namespace penmar {
namespace {

struct ChapterEntry {
    std::string id;
    std::string title;
    std::optional<std::string> text;  // the trimmed plain text, when the chapter has a readable document
};

// Reading a whole book is mostly parsing its documents, and the chapters are independent, so they
// are read on a few threads at once; the answer keeps the order of meta.json all the same.
void read_chapter_texts(const std::filesystem::path& folder, std::vector<ChapterEntry>& chapters) {
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::mutex failure_mutex;
    auto work = [&] {
        try {
            for (std::size_t index; (index = next++) < chapters.size();) {
                ChapterEntry& chapter = chapters[index];
                const auto document = read_text_file(folder / chapter_file_name(chapter.id));
                if (!document || document->empty()) continue;
                chapter.text = chapter_plain_text(*document);
            }
        } catch (...) {
            std::lock_guard lock(failure_mutex);
            if (!failure) failure = std::current_exception();
            next = chapters.size();
        }
    };
    const std::size_t helpers = std::min<std::size_t>(chapters.size(), std::max(1u, std::thread::hardware_concurrency())) - 1;
    {
        std::vector<std::jthread> threads;
        try {
            for (std::size_t i = 0; i < helpers && chapters.size() > 1; ++i) threads.emplace_back(work);
        } catch (const std::system_error&) {
            // No thread to spare: this thread reads the rest itself.
        }
        work();
    }
    if (failure) std::rethrow_exception(failure);
}

}  // namespace

// Reads meta.json as plain JSON, not as ProjectMeta, so it depends only on the chapters' `id` and
// `title`. Only meta.json and a chapter id that is no plain file name can fail the call; a chapter
// without usable text is left out. Nothing here creates a folder: asking for a project that does
// not exist leaves no trace.
CommandResult load_all_chapters(const std::string& project_id) {
    const auto meta_file = meta_path(project_id);
    if (!meta_file) return std::unexpected(meta_file.error());
    const auto text = read_text_file(*meta_file);
    if (!text) return std::unexpected(text.error().text);
    const auto meta = parse_json(*text);
    if (!meta) return std::unexpected(meta.error().text());
    const auto listed = meta->value.is_object() ? meta->value.find("chapters") : meta->value.end();
    if (!meta->value.is_object() || listed == meta->value.end() || !listed->is_array())
        return std::unexpected("No chapters array in project meta");

    std::vector<ChapterEntry> chapters;
    for (const auto& element : *listed) {
        ChapterEntry chapter{"", "Untitled", std::nullopt};
        if (element.is_object()) {
            if (const auto found = element.find("id"); found != element.end() && found->is_string()) chapter.id = *found;
            if (const auto found = element.find("title"); found != element.end() && found->is_string())
                chapter.title = *found;
        }
        if (chapter.id.empty()) continue;
        // An id from the file becomes a file name, so it passes the same check as one from the page.
        if (auto checked = check_path_id(chapter.id); !checked) return std::unexpected(checked.error());
        chapters.push_back(std::move(chapter));
    }

    const auto folder = chapters_path(project_id);
    if (!folder) return std::unexpected(folder.error());
    read_chapter_texts(*folder, chapters);

    ordered_json result = ordered_json::array();
    for (auto& chapter : chapters) {
        if (!chapter.text || chapter.text->empty()) continue;
        ordered_json entry = ordered_json::object();
        entry["id"] = std::move(chapter.id);
        entry["title"] = std::move(chapter.title);
        entry["text"] = std::move(*chapter.text);
        result.push_back(std::move(entry));
    }
    return result;
}

}  // namespace penmar
