#include "commands/worldbuilding/worldbuilding_commands.hpp"

#include "lib/pending_command.hpp"

namespace penmar {

CommandResult load_worldbuilding(const std::string&) { return command_not_built("load_worldbuilding"); }

CommandResult save_worldbuilding(const std::string&, const WorldbuildingData&) { return command_not_built("save_worldbuilding"); }

CommandResult merge_worldbuilding(const std::string&, const std::vector<IncomingEntity>&, const std::vector<IncomingRelationship>&) { return command_not_built("merge_worldbuilding"); }

}  // namespace penmar
