#include "commands/continuity/all_chapters.hpp"

#include "lib/pending_command.hpp"

namespace penmar {

CommandResult load_all_chapters(const std::string&) { return command_not_built("load_all_chapters"); }

}  // namespace penmar
