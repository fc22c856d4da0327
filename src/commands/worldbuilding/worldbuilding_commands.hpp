// The story world file of a project: load, save and merge newly found entities.
#pragma once

#include "commands/worldbuilding/world_types.hpp"
#include "lib/dispatch.hpp"

namespace penmar {

CommandResult load_worldbuilding(const std::string& project_id);
CommandResult save_worldbuilding(const std::string& project_id, const WorldbuildingData& data);
CommandResult merge_worldbuilding(const std::string& project_id, const std::vector<IncomingEntity>& new_entities,
                                  const std::vector<IncomingRelationship>& new_relationships);

}  // namespace penmar
