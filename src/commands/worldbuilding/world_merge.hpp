// Folding newly found world facts into a project's stored story world.
#pragma once

#include "commands/worldbuilding/world_types.hpp"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace penmar {

// Where a new card of this type goes across the World Board: one column per known type, and one
// shared column for every other type text (compared byte for byte, so "Character" is "other").
double card_column(std::string_view entity_type);

// Merges into `world` in place. An incoming entity updates the first entity of the same type whose
// lower-cased name equals, contains or is contained in its own; otherwise it is added below the
// lowest card of its type. A relationship is added when both ends name an entity exactly (case
// aside), the ends differ, and no relationship with the same label already joins them either way.
// `new_id` gives the ids of added records.
void merge_world(WorldbuildingData& world, const std::vector<IncomingEntity>& new_entities,
                 const std::vector<IncomingRelationship>& new_relationships,
                 const std::function<std::string()>& new_id);

}  // namespace penmar
