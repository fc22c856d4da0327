#include "commands/index/index_commands.hpp"

#include "lib/pending_command.hpp"

namespace penmar {

CommandResult index_document(const IndexPayload&) { return command_not_built("index_document"); }

CommandResult check_chroma_health() { return command_not_built("check_chroma_health"); }

}  // namespace penmar
