// worldbuilding.json: where a project's story world lives, how it is read and how it is written.
#pragma once

#include "commands/worldbuilding/world_types.hpp"
#include "lib/strict_json.hpp"

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace penmar {

// "<app data>/penmar/projects/<project id>/worldbuilding.json". The id passes `check_path_id` before
// any path is built; nothing is created.
std::expected<std::filesystem::path, std::string> worldbuilding_path(std::string_view project_id);

// Parses the file's text by the strict reading rules; the error is the reader's text with its line
// and column.
std::expected<WorldbuildingData, std::string> parse_worldbuilding(std::string_view text);

// Reads the stored world. A file that is not there reads as empty data; one that cannot be looked
// up for another reason, read or parsed is an error.
std::expected<WorldbuildingData, std::string> read_worldbuilding(const std::filesystem::path& path);

// The stored form: two-space indentation, x and y in shortest round-trip form, no final line break.
std::string pretty_worldbuilding_text(const WorldbuildingData& data);

// Writes the stored form over the file atomically; the project folder is not created.
std::expected<void, std::string> write_worldbuilding(const std::filesystem::path& path, const WorldbuildingData& data);

// The compact form answered to the page: the same keys in the same order.
ordered_json worldbuilding_json(const WorldbuildingData& data);

}  // namespace penmar
