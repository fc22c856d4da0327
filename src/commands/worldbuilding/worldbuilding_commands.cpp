#include "commands/worldbuilding/worldbuilding_commands.hpp"

#include "commands/projects/project_folder.hpp"
#include "commands/worldbuilding/world_file.hpp"
#include "commands/worldbuilding/world_merge.hpp"

namespace penmar {

// These commands run in the project's lane, so a merge and a save of one project never overlap and
// each sees the file the one before it wrote.

CommandResult load_worldbuilding(const std::string& project_id) {
    const auto path = worldbuilding_path(project_id);
    if (!path) return std::unexpected(path.error());
    auto world = read_worldbuilding(*path);
    if (!world) return std::unexpected(world.error());
    return worldbuilding_json(*world);
}

CommandResult save_worldbuilding(const std::string& project_id, const WorldbuildingData& data) {
    const auto path = worldbuilding_path(project_id);
    if (!path) return std::unexpected(path.error());
    if (auto written = write_worldbuilding(*path, data); !written) return std::unexpected(written.error());
    return nullptr;
}

CommandResult merge_worldbuilding(const std::string& project_id, const std::vector<IncomingEntity>& new_entities,
                                  const std::vector<IncomingRelationship>& new_relationships) {
    const auto path = worldbuilding_path(project_id);
    if (!path) return std::unexpected(path.error());
    auto world = read_worldbuilding(*path);
    if (!world) return std::unexpected(world.error());
    merge_world(*world, new_entities, new_relationships, new_id);
    if (auto written = write_worldbuilding(*path, *world); !written) return std::unexpected(written.error());
    return worldbuilding_json(*world);
}

}  // namespace penmar
