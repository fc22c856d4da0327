/*
 * Turns project and chapter ids into paths below the data folder and moves a project's meta.json
 * between text and records. The path functions build on one another and check an id before joining
 * it; the *_dir variants also create the folder. Reading runs from text through parse_json and the
 * decoders to ProjectMeta, and writing rebuilds the JSON from the whole record. This code takes no
 * project lock itself, so a caller that reads, changes and writes meta.json has to hold one across
 * the whole sequence.
 */
#include "commands/projects/project_folder.hpp"

#include "lib/files.hpp"
#include "lib/held_data_folder.hpp"
#include "lib/path_id.hpp"

#include <sys/stat.h>
#include <uuid/uuid.h>

namespace penmar {

// The keys here must match those chapter_meta_json writes. The summary is an optional field
// because that function leaves the key out when there is none.
std::expected<ChapterMeta, DecodeError> Decoder<ChapterMeta>::decode(const JsonNode& node) {
    return decode_record<ChapterMeta>(node, "ChapterMeta", Field<ChapterMeta, std::string>{"id", &ChapterMeta::id},
                                      Field<ChapterMeta, std::string>{"title", &ChapterMeta::title},
                                      Field<ChapterMeta, std::uint32_t>{"order", &ChapterMeta::order},
                                      Field<ChapterMeta, std::uint32_t>{"word_count", &ChapterMeta::word_count},
                                      Field<ChapterMeta, std::string>{"created_at", &ChapterMeta::created_at},
                                      Field<ChapterMeta, std::string>{"updated_at", &ChapterMeta::updated_at},
                                      Field<ChapterMeta, std::optional<std::string>>{"summary", &ChapterMeta::summary});
}

std::expected<ProjectMeta, DecodeError> Decoder<ProjectMeta>::decode(const JsonNode& node) {
    return decode_record<ProjectMeta>(
        node, "ProjectMeta", Field<ProjectMeta, std::string>{"id", &ProjectMeta::id},
        Field<ProjectMeta, std::string>{"title", &ProjectMeta::title},
        Field<ProjectMeta, std::string>{"genre", &ProjectMeta::genre},
        Field<ProjectMeta, std::string>{"created_at", &ProjectMeta::created_at},
        Field<ProjectMeta, std::string>{"updated_at", &ProjectMeta::updated_at},
        Field<ProjectMeta, std::vector<ChapterMeta>>{"chapters", &ProjectMeta::chapters});
}

// --- Paths -------------------------------------------------------------------------------------

namespace {

using PathResult = std::expected<std::filesystem::path, std::string>;

// Passes an earlier error through untouched, so an id that failed its check never leads to a
// folder being created.
PathResult created(PathResult path) {
    if (!path) return path;
    if (auto made = create_folders(*path); !made) return std::unexpected(made.error());
    return path;
}

}  // namespace

PathResult projects_path() {
    auto data = store_data_folder();
    if (!data) return std::unexpected(data.error());
    return *data / "penmar" / "projects";
}

PathResult project_path(std::string_view project_id) {
    // The check has to come before the join: a path join with an absolute right side drops the
    // left side (root / "/tmp" is "/tmp"), and ".." would climb out of the root.
    if (auto checked = check_path_id(project_id); !checked) return std::unexpected(checked.error());
    auto root = projects_path();
    if (!root) return root;
    return *root / std::string(project_id);
}

PathResult meta_path(std::string_view project_id) {
    auto folder = project_path(project_id);
    if (!folder) return folder;
    return *folder / meta_file_name;
}

PathResult chapters_path(std::string_view project_id) {
    auto folder = project_path(project_id);
    if (!folder) return folder;
    return *folder / chapters_folder_name;
}

PathResult chapter_file_path(std::string_view project_id, std::string_view chapter_id) {
    // chapters_path checks the project id again; checking it here first means that with two bad
    // ids the project's error is the one reported.
    if (auto checked = check_path_id(project_id); !checked) return std::unexpected(checked.error());
    if (auto checked = check_path_id(chapter_id); !checked) return std::unexpected(checked.error());
    auto folder = chapters_path(project_id);
    if (!folder) return folder;
    return *folder / chapter_file_name(chapter_id);
}

// Does not check the id. A caller joining the name to a folder must have checked the id or made it
// with new_id, as create_project does.
std::string chapter_file_name(std::string_view chapter_id) {
    return std::string(chapter_id) + std::string(chapter_file_extension);
}

// Success means only that stat can describe the path, following symbolic links; a folder passes
// too, and opening the file can still fail.
bool metadata_readable(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

namespace {

bool is_project_file_name(std::string_view name) {
    for (const auto file : {meta_file_name, worldbuilding_file_name, chat_memory_file_name, preferences_file_name,
                            style_file_name})
        if (name == file) return true;
    return false;
}

// Whether `target`, the part of its file's name that a temporary file's name holds, is
// "<chapter id>.lexical". For a chapter id so long that this passes the limit, the name holds only
// its first bytes, without the extension.
bool is_chapter_file_target(std::string_view target) {
    // A target as long as the limit counts as cut short, so this test must precede the extension
    // test, which a cut name would fail.
    if (target.size() == temporary_target_limit) return check_path_id(target).has_value();
    if (!target.ends_with(chapter_file_extension)) return false;
    // With the extension ".lexical", "abc.lexical" has 11 - 8 = 3 characters left, so "abc" is
    // what gets checked.
    return check_path_id(target.substr(0, target.size() - chapter_file_extension.size())).has_value();
}

}  // namespace

// Call this only while holding the project's lock, since a write under way has a temporary file of
// the same kind. It uses the *_path functions so that cleaning up creates no folders, and a path
// error just skips that folder.
void remove_write_leftovers(std::string_view project_id) {
    if (const auto folder = project_path(project_id)) remove_temporary_files(*folder, is_project_file_name);
    if (const auto folder = chapters_path(project_id)) remove_temporary_files(*folder, is_chapter_file_target);
}

PathResult projects_dir() { return created(projects_path()); }

PathResult project_dir(std::string_view project_id) { return created(project_path(project_id)); }

PathResult chapters_dir(std::string_view project_id) { return created(chapters_path(project_id)); }

// --- meta.json -----------------------------------------------------------------------------------

std::expected<ProjectMeta, std::string> parse_meta(std::string_view text) {
    // Positions are tracked because the decoder receives the document along with the value;
    // read_raw_chapter_list decodes no records and parses without them.
    auto document = parse_json(text, ParseOptions{.track_positions = true});
    if (!document) return std::unexpected(document.error().text());
    auto meta = decode<ProjectMeta>(JsonNode{document->value, *document});
    if (!meta) return std::unexpected(meta.error().text());
    return std::move(*meta);
}

std::expected<ProjectMeta, std::string> read_meta(std::string_view project_id) {
    auto folder = project_dir(project_id);
    if (!folder) return std::unexpected(folder.error());
    auto text = read_text_file(*folder / meta_file_name);
    if (!text) return std::unexpected(text.error().text);
    return parse_meta(*text);
}

std::expected<void, std::string> write_meta(std::string_view project_id, const ProjectMeta& meta) {
    auto folder = project_dir(project_id);
    if (!folder) return std::unexpected(folder.error());
    // The whole file is replaced, so `meta` must hold every chapter to be kept, not just the
    // changed ones.
    return write_file_atomically(*folder / meta_file_name, pretty_json_text(project_meta_json(meta)));
}

ordered_json chapter_meta_json(const ChapterMeta& chapter) {
    ordered_json value = ordered_json::object();
    value["id"] = chapter.id;
    value["title"] = chapter.title;
    value["order"] = chapter.order;
    value["word_count"] = chapter.word_count;
    value["created_at"] = chapter.created_at;
    value["updated_at"] = chapter.updated_at;
    // No summary means no key rather than a null, while an empty summary is still written as "".
    if (chapter.summary) value["summary"] = *chapter.summary;
    return value;
}

// Serves both as the stored form and as the reply of the list, create and open commands, so a
// change here alters both. The insertion order fixes the key order.
ordered_json project_meta_json(const ProjectMeta& meta) {
    ordered_json chapters = ordered_json::array();
    for (const auto& chapter : meta.chapters) chapters.push_back(chapter_meta_json(chapter));
    ordered_json value = ordered_json::object();
    value["id"] = meta.id;
    value["title"] = meta.title;
    value["genre"] = meta.genre;
    value["created_at"] = meta.created_at;
    value["updated_at"] = meta.updated_at;
    value["chapters"] = std::move(chapters);
    return value;
}

// --- Ids and time stamps -----------------------------------------------------------------------

std::string unix_seconds_text(std::chrono::system_clock::time_point time) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
    // The cast drops fractions, so 1999 ms gives "1"; a clock at or before the epoch gives "0",
    // never a minus sign.
    return seconds <= 0 ? "0" : std::to_string(seconds);
}

std::string now_unix_seconds() { return unix_seconds_text(std::chrono::system_clock::now()); }

std::string new_id() {
    uuid_t bytes;
    uuid_generate_random(bytes);
    // A UUID's text is 32 hex digits and 4 hyphens, plus the terminating null: 37.
    char text[37];
    uuid_unparse_lower(bytes, text);
    return text;
}

// Hands back the chapters array as raw JSON, so entries that would not decode as ChapterMeta still
// get through. Unlike read_meta, it creates no folders.
std::expected<RawChapterList, std::string> read_raw_chapter_list(std::string_view project_id,
                                                                 std::string_view no_list_text) {
    auto meta = meta_path(project_id);
    if (!meta) return std::unexpected(meta.error());
    auto chapters_folder = chapters_path(project_id);
    if (!chapters_folder) return std::unexpected(chapters_folder.error());
    const auto text = read_text_file(*meta);
    if (!text) return std::unexpected(text.error().text);
    auto document = parse_json(*text);
    if (!document) return std::unexpected(document.error().text());
    auto& value = document->value;
    // find is asked only of an object; any other value, a missing key and a non-array all end in
    // the caller's `no_list_text`.
    const auto list = value.is_object() ? value.find("chapters") : value.end();
    if (!value.is_object() || list == value.end() || !list->is_array()) return std::unexpected(std::string(no_list_text));
    return RawChapterList{std::move(*list), std::move(*chapters_folder)};
}

}  // namespace penmar
