/*
 * Builds the one table that ties a command's name to the function behind it, the lane it runs in,
 * the path to its project id and its argument names. The dispatcher looks a command up by name,
 * then uses the entry to choose the threads and the ordering for the call. The table is made on
 * first use and not changed afterwards, so pointers to its entries stay valid while tasks hold
 * them.
 */
#include "commands/continuity/all_chapters.hpp"
#include "commands/export/export_commands.hpp"
#include "commands/generate/generate_plan.hpp"
#include "commands/index/index_commands.hpp"
#include "commands/projects/chapter_commands.hpp"
#include "commands/projects/project_commands.hpp"
#include "commands/projects/record_commands.hpp"
#include "commands/query/query_commands.hpp"
#include "commands/replace/replace_commands.hpp"
#include "commands/world/world_entity_commands.hpp"
#include "commands/worldbuilding/worldbuilding_commands.hpp"
#include "lib/command_binding.hpp"

#include <vector>

namespace penmar {
namespace {

// File commands that name a project are queued in its lane and hold its folder lock while they
// run; database commands follow no project order.
constexpr auto files = CommandLane::project_files;
constexpr auto database = CommandLane::vector_database;

// The text after the lane says where the dispatcher finds the project id, with a slash between
// nested keys: `opts/project_id` reads `opts`, then `project_id` inside it. With the id `p1` a
// file command joins the lane `project:p1`. An empty path puts a file command in one shared lane
// without a folder lock, so list_projects and create_project never overlap within the process.
std::vector<CommandSpec> build_table() {
    return {
        bind_command<&list_projects>("list_projects", files, ""),
        bind_command<&create_project>("create_project", files, "", "title", "genre"),
        bind_command<&open_project>("open_project", files, "projectId", "projectId"),
        bind_command<&rename_project>("rename_project", files, "projectId", "projectId", "title"),
        bind_command<&create_chapter>("create_chapter", files, "projectId", "projectId", "title"),
        bind_command<&load_chapter>("load_chapter", files, "projectId", "projectId", "chapterId"),
        bind_command<&save_chapter>("save_chapter", files, "projectId", "projectId", "chapterId", "content", "wordCount"),
        bind_command<&rename_chapter>("rename_chapter", files, "projectId", "projectId", "chapterId", "title"),
        bind_command<&reorder_chapters>("reorder_chapters", files, "projectId", "projectId", "chapterIds"),
        bind_command<&delete_chapter>("delete_chapter", files, "projectId", "projectId", "chapterId"),
        bind_command<&save_chapter_summary>("save_chapter_summary", files, "projectId", "projectId", "chapterId", "summary"),
        bind_command<&load_all_chapters>("load_all_chapters", files, "projectId", "projectId"),
        bind_command<&load_style_profile>("load_style_profile", files, "projectId", "projectId"),
        bind_command<&save_style_profile>("save_style_profile", files, "projectId", "projectId", "profileJson"),
        bind_command<&load_preferences>("load_preferences", files, "projectId", "projectId"),
        bind_command<&save_preferences>("save_preferences", files, "projectId", "projectId", "prefsJson"),
        bind_command<&load_chat_memory>("load_chat_memory", files, "projectId", "projectId"),
        bind_command<&save_chat_memory>("save_chat_memory", files, "projectId", "projectId", "memoryJson"),
        bind_command<&load_worldbuilding>("load_worldbuilding", files, "projectId", "projectId"),
        bind_command<&save_worldbuilding>("save_worldbuilding", files, "projectId", "projectId", "data"),
        bind_command<&merge_worldbuilding>("merge_worldbuilding", files, "projectId", "projectId", "newEntities",
                                           "newRelationships"),
        bind_command<&list_world_entities>("list_world_entities", database, "", "projectId"),
        bind_command<&store_world_entities>("store_world_entities", database, "", "payload"),
        bind_command<&check_chroma_health>("check_chroma_health", database, ""),
        bind_command<&index_document>("index_document", database, "", "payload"),
        bind_command<&query_bible>("query_bible", database, "", "payload"),
        bind_command<&generate_plan>("generate_plan", database, "", "payload"),
        bind_command<&export_project>("export_project", files, "opts/project_id", "opts"),
        bind_command<&preview_global_replace>("preview_global_replace", files, "projectId", "projectId", "find",
                                              "caseSensitive"),
        bind_command<&global_replace>("global_replace", files, "projectId", "projectId", "find", "replace",
                                      "caseSensitive"),
    };
}

}  // namespace

std::span<const CommandSpec> command_table() {
    // Threads that arrive together wait for one build. If it throws for want of memory, the table
    // stays unmade and the next call tries again.
    static const std::vector<CommandSpec> table = build_table();
    return table;
}

// Compares names exactly, case included. Null makes dispatch_command return false without giving
// an answer.
const CommandSpec* find_command(std::string_view name) {
    for (const auto& command : command_table())
        if (command.name == name) return &command;
    return nullptr;
}

// For example, the key `projectId` of open_project gives "invalid args `projectId` for command
// `open_project`: " and then the description unchanged.
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view description) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " +
           std::string(description);
}

}  // namespace penmar
