#include "commands/query/query_commands.hpp"

#include "lib/pending_command.hpp"

namespace penmar {

CommandResult query_bible(const QueryPayload&) { return command_not_built("query_bible"); }

}  // namespace penmar
