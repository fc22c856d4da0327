#include "commands/projects/chapter_commands.hpp"

#include "lib/pending_command.hpp"

namespace penmar {

CommandResult create_chapter(const std::string&, const std::string&) { return command_not_built("create_chapter"); }

CommandResult load_chapter(const std::string&, const std::string&) { return command_not_built("load_chapter"); }

CommandResult save_chapter(const std::string&, const std::string&, const std::string&, std::uint32_t) { return command_not_built("save_chapter"); }

CommandResult rename_chapter(const std::string&, const std::string&, const std::string&) { return command_not_built("rename_chapter"); }

CommandResult reorder_chapters(const std::string&, const std::vector<std::string>&) { return command_not_built("reorder_chapters"); }

CommandResult delete_chapter(const std::string&, const std::string&) { return command_not_built("delete_chapter"); }

CommandResult save_chapter_summary(const std::string&, const std::string&, const std::string&) { return command_not_built("save_chapter_summary"); }

}  // namespace penmar
