// The project folder on disk and its `meta.json`: where things live, how the two records read and
// write, and the ids and time stamps new records get. Every command that touches a project goes
// through here, so the layout, the JSON forms and the error texts are the same everywhere.
//
// Layout, under the application data folder:
//   penmar/projects/<project id>/meta.json
//   penmar/projects/<project id>/chapters/<chapter id>.lexical
//   penmar/projects/<project id>/{worldbuilding,chat_memory,preferences,style}.json
#pragma once

#include "lib/decode.hpp"
#include "lib/json_text.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace penmar {

struct ChapterMeta {
    std::string id;
    std::string title;
    std::uint32_t order = 0;
    std::uint32_t word_count = 0;
    std::string created_at;
    std::string updated_at;
    std::optional<std::string> summary;  // left out of both JSON forms when absent, never written as null

    bool operator==(const ChapterMeta&) const = default;
};

struct ProjectMeta {
    std::string id;
    std::string title;
    std::string genre;
    std::string created_at;
    std::string updated_at;
    std::vector<ChapterMeta> chapters;

    bool operator==(const ProjectMeta&) const = default;
};

template <>
struct Decoder<ChapterMeta> {
    static std::expected<ChapterMeta, DecodeError> decode(const JsonNode& node);
};

template <>
struct Decoder<ProjectMeta> {
    static std::expected<ProjectMeta, DecodeError> decode(const JsonNode& node);
};

// --- Paths -------------------------------------------------------------------------------------
// Every function that takes an id runs `check_path_id` on it first, so a refused id never reaches
// a path and never creates a folder.

inline constexpr std::string_view meta_file_name = "meta.json";
inline constexpr std::string_view worldbuilding_file_name = "worldbuilding.json";
inline constexpr std::string_view chat_memory_file_name = "chat_memory.json";
inline constexpr std::string_view preferences_file_name = "preferences.json";
inline constexpr std::string_view style_file_name = "style.json";
inline constexpr std::string_view chapters_folder_name = "chapters";
inline constexpr std::string_view chapter_file_extension = ".lexical";

// The folders the store works in, created with any missing parent when missing.
std::expected<std::filesystem::path, std::string> projects_dir();
std::expected<std::filesystem::path, std::string> project_dir(std::string_view project_id);
std::expected<std::filesystem::path, std::string> chapters_dir(std::string_view project_id);

// The same places as plain joins that create nothing, for readers (all chapters, export, replace,
// the story world) that must not leave an empty folder behind for an id without a project.
std::expected<std::filesystem::path, std::string> projects_path();
std::expected<std::filesystem::path, std::string> project_path(std::string_view project_id);
std::expected<std::filesystem::path, std::string> meta_path(std::string_view project_id);
std::expected<std::filesystem::path, std::string> chapters_path(std::string_view project_id);
// "<chapters path>/<chapter id>.lexical"; both ids are checked.
std::expected<std::filesystem::path, std::string> chapter_file_path(std::string_view project_id,
                                                                    std::string_view chapter_id);

// "<chapter id>.lexical". The caller checks the id.
std::string chapter_file_name(std::string_view chapter_id);

// The chapter entries of a project's meta.json as they stand, read leniently for readers that take
// what they can (export, global replace): only the "chapters" list itself must be there, else
// `no_list_text`. Also answers the chapters folder the entries' files live in.
struct RawChapterList {
    ordered_json entries;
    std::filesystem::path chapters_folder;
};
std::expected<RawChapterList, std::string> read_raw_chapter_list(std::string_view project_id,
                                                                 std::string_view no_list_text);

// Removes the temporary files that writes of the store cut short by a crash left: those of the
// files above in the project's folder and of "<chapter id>.lexical" in its chapters folder (see
// `remove_temporary_files`). A file of another name, such as one the writer keeps there, stays;
// nothing is created. The caller holds the project's lock.
void remove_write_leftovers(std::string_view project_id);

// Whether the file system can tell anything about `path` (following links): the store's test of
// "the file exists" before reading or removing it.
bool metadata_readable(const std::filesystem::path& path);

// --- meta.json -----------------------------------------------------------------------------------

// Parses the text of a `meta.json` by the strict reading rules; the error is the reader's text with
// line and column.
std::expected<ProjectMeta, std::string> parse_meta(std::string_view text);

// Reads the project's `meta.json` (creating the project folder when missing, so a lookup of an id
// without a project leaves its empty folder) and parses it.
std::expected<ProjectMeta, std::string> read_meta(std::string_view project_id);

// Writes `meta` in the pretty form to the `meta.json` of `project_id`, atomically. The folder comes
// from the id the command was given, never from the `id` inside the record, so a record whose id
// was edited outside the program cannot send the write elsewhere.
std::expected<void, std::string> write_meta(std::string_view project_id, const ProjectMeta& meta);

// The two JSON forms. The records as JSON values keep the field order; `summary` is left out when
// absent.
ordered_json chapter_meta_json(const ChapterMeta& chapter);
ordered_json project_meta_json(const ProjectMeta& meta);

// --- Ids and time stamps -----------------------------------------------------------------------

// Whole seconds since 1970 as decimal digits; "0" for any time at or before the epoch.
std::string unix_seconds_text(std::chrono::system_clock::time_point time);
std::string now_unix_seconds();

// A random version-4 UUID, lowercase and hyphenated (36 characters).
std::string new_id();

}  // namespace penmar
