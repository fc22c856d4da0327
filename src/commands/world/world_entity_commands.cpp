#include "commands/world/world_entity_commands.hpp"

#include "lib/pending_command.hpp"

namespace penmar {

CommandResult list_world_entities(const std::string&) { return command_not_built("list_world_entities"); }

CommandResult store_world_entities(const StoreEntitiesPayload&) { return command_not_built("store_world_entities"); }

}  // namespace penmar
