/*
 * Answers the export_project command through command_not_built, without reading the options.
 */
#include "commands/export/export_commands.hpp"

#include "lib/pending_command.hpp"

namespace penmar {

CommandResult export_project(const ExportOptions&) { return command_not_built("export_project"); }

}  // namespace penmar
