#include "commands/worldbuilding/world_file.hpp"

#include "commands/projects/project_folder.hpp"
#include "lib/files.hpp"
#include "lib/json_text.hpp"

#include <sys/stat.h>

#include <cerrno>

namespace penmar {

std::expected<std::filesystem::path, std::string> worldbuilding_path(std::string_view project_id) {
    auto folder = project_path(project_id);
    if (!folder) return std::unexpected(folder.error());
    return *folder / worldbuilding_file_name;
}

std::expected<WorldbuildingData, std::string> parse_worldbuilding(std::string_view text) {
    auto document = parse_json(text, ParseOptions{.track_positions = true, .read_as_stream = true});
    if (!document) return std::unexpected(document.error().text());
    auto data = decode<WorldbuildingData>(JsonNode{document->value, "", *document});
    if (!data) return std::unexpected(data.error().text());
    return std::move(*data);
}

std::expected<WorldbuildingData, std::string> read_worldbuilding(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        // Only a file that is not there reads as an empty world. Any other failure to look it up is
        // reported, so that a merge never writes a nearly empty world over one it could not read.
        if (errno == ENOENT || errno == ENOTDIR) return WorldbuildingData{};
        return std::unexpected(os_error_text(errno));
    }
    auto text = read_text_file(path);
    if (!text) return std::unexpected(text.error().text);
    return parse_worldbuilding(*text);
}

std::string pretty_worldbuilding_text(const WorldbuildingData& data) { return pretty_json_text(worldbuilding_json(data)); }

std::expected<void, std::string> write_worldbuilding(const std::filesystem::path& path, const WorldbuildingData& data) {
    return write_file_atomically(path, pretty_worldbuilding_text(data));
}

ordered_json worldbuilding_json(const WorldbuildingData& data) {
    ordered_json entities = ordered_json::array();
    for (const auto& entity : data.entities)
        entities.push_back(ordered_json{{"id", entity.id},
                                        {"entity_type", entity.entity_type},
                                        {"name", entity.name},
                                        {"description", entity.description},
                                        {"x", entity.x},
                                        {"y", entity.y}});
    ordered_json relationships = ordered_json::array();
    for (const auto& relationship : data.relationships)
        relationships.push_back(ordered_json{{"id", relationship.id},
                                             {"source", relationship.source},
                                             {"target", relationship.target},
                                             {"label", relationship.label}});
    return ordered_json{{"entities", std::move(entities)}, {"relationships", std::move(relationships)}};
}

}  // namespace penmar
