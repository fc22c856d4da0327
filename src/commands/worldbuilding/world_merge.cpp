/*
 * Folds incoming entities and relationships into a stored world in place, removing nothing.
 * Entities go first, because relationships name their ends and are resolved to ids against the
 * list that results. Lower-cased names and labels sit in lists parallel to the records, index for
 * index, so every addition or rename must change both sides. New cards take their column from the
 * type and their row from a running position kept for each type.
 */
#include "commands/worldbuilding/world_merge.hpp"

#include "commands/worldbuilding/lower_case.hpp"

#include <algorithm>
#include <map>
#include <optional>

namespace penmar {
namespace {

constexpr double first_row = 80;
constexpr double row_step = 180;

// The first entity whose lower-cased name is exactly `lower_name`.
const WbEntity* find_by_name(const std::vector<WbEntity>& entities, const std::vector<std::string>& lower_names,
                             const std::string& lower_name) {
    const auto found = std::find(lower_names.begin(), lower_names.end(), lower_name);
    return found == lower_names.end() ? nullptr : &entities[static_cast<std::size_t>(found - lower_names.begin())];
}

}  // namespace

// Types are compared byte for byte, so "Character" falls through to the last column along with
// every type not named here.
double card_column(std::string_view entity_type) {
    if (entity_type == "character") return 80;
    if (entity_type == "location") return 380;
    if (entity_type == "organization") return 680;
    if (entity_type == "lore") return 980;
    if (entity_type == "event") return 1280;
    return 1580;
}

void merge_world(WorldbuildingData& world, const std::vector<IncomingEntity>& new_entities,
                 const std::vector<IncomingRelationship>& new_relationships,
                 const std::function<std::string()>& new_id) {
    // The next free card top of each type, below the lowest card already there.
    std::map<std::string, double, std::less<>> next_row;
    for (const auto& entity : world.entities) {
        auto [slot, inserted] = next_row.try_emplace(entity.entity_type, first_row);
        // Cards of one type at y 80 and 440 give 620 as the next top. A card dragged up to -300
        // would give -120, and the starting value of 80 holds instead.
        slot->second = std::max(slot->second, entity.y + row_step);
    }

    // Lower-cased names of the entity list, kept in step with it as entities are renamed and added.
    std::vector<std::string> lower_names;
    lower_names.reserve(world.entities.size() + new_entities.size());
    for (const auto& entity : world.entities) lower_names.push_back(lower_case(entity.name));

    for (const auto& incoming : new_entities) {
        const std::string name = lower_case(incoming.name);
        std::optional<std::size_t> match;
        // The list includes entities added earlier in this same call, so "Mara" followed by "Mara
        // Venn" of the same type ends as one entity. The first match in list order is taken, even
        // if a later one is closer.
        for (std::size_t i = 0; i < world.entities.size() && !match; ++i) {
            if (world.entities[i].entity_type != incoming.entity_type) continue;
            const std::string& stored = lower_names[i];
            if (stored.find(name) != std::string::npos || name.find(stored) != std::string::npos) match = i;
        }
        if (match) {
            // Id and card position are left alone, so relationships that point to this entity
            // still hold.
            WbEntity& entity = world.entities[*match];
            // The longer spelling wins, so "Mara" grows into "Mara Venn" but never shrinks back.
            if (entity.name.size() < incoming.name.size()) {
                entity.name = incoming.name;
                lower_names[*match] = name;
            }
            entity.description = incoming.description;
            continue;
        }
        auto [slot, inserted] = next_row.try_emplace(incoming.entity_type, first_row);
        const double y = slot->second;
        slot->second = y + row_step;
        // An id is requested only for a record that is really added.
        world.entities.push_back(WbEntity{new_id(), incoming.entity_type, incoming.name, incoming.description,
                                          card_column(incoming.entity_type), y});
        lower_names.push_back(name);
    }

    std::vector<std::string> lower_labels;
    lower_labels.reserve(world.relationships.size() + new_relationships.size());
    for (const auto& relationship : world.relationships) lower_labels.push_back(lower_case(relationship.label));

    for (const auto& incoming : new_relationships) {
        // Ends are looked up by the whole name, not by a part, and across all types. The pointers
        // stay valid because this loop never adds to the entity list.
        const WbEntity* source = find_by_name(world.entities, lower_names, lower_case(incoming.source));
        const WbEntity* target = find_by_name(world.entities, lower_names, lower_case(incoming.target));
        // A relationship is dropped when an end is unknown or both names lead to the same entity.
        if (!source || !target || source->id == target->id) continue;
        const std::string label = lower_case(incoming.label);
        bool repeat = false;
        for (std::size_t i = 0; i < world.relationships.size() && !repeat; ++i) {
            const auto& stored = world.relationships[i];
            // Direction is ignored: with "ally" stored from A to B, an incoming "Ally" from B to A
            // is a repeat, while "rival" between the same two is added.
            const bool same_ends = (stored.source == source->id && stored.target == target->id) ||
                                   (stored.source == target->id && stored.target == source->id);
            repeat = same_ends && lower_labels[i] == label;
        }
        if (repeat) continue;
        world.relationships.push_back(WbRelationship{new_id(), source->id, target->id, incoming.label});
        lower_labels.push_back(label);
    }
}

}  // namespace penmar
