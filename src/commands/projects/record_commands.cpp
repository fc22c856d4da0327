/*
 * Loads and saves a project's style profile, preferences and chat memory, each as one file in the
 * project's folder. The public commands only choose the file name; load_record and save_record
 * find the folder, do the file work and pass a failure on as the command's error text.
 */
#include "commands/projects/record_commands.hpp"

#include "commands/projects/project_folder.hpp"
#include "lib/files.hpp"

// The page owns these records' formats; the store keeps their text byte for byte and never looks
// inside.

namespace penmar {
namespace {

CommandResult load_record(const std::string& project_id, std::string_view file_name) {
    // project_dir checks the id and creates a missing folder, so even a load for an id without a
    // project leaves an empty folder behind.
    const auto folder = project_dir(project_id);
    if (!folder) return std::unexpected(folder.error());
    const auto file = *folder / file_name;
    // Null is an answer, not an error, so a new project loads without failing.
    if (!metadata_readable(file)) return nullptr;  // never saved
    auto text = read_text_file(file);
    if (!text) return std::unexpected(text.error().text);
    return std::move(*text);
}

CommandResult save_record(const std::string& project_id, std::string_view file_name, const std::string& text) {
    const auto folder = project_dir(project_id);
    if (!folder) return std::unexpected(folder.error());
    // The text replaces the whole record, nothing is merged; a failed write is reported and does
    // not count as saved.
    if (auto written = write_file_atomically(*folder / file_name, text); !written)
        return std::unexpected(written.error());
    return nullptr;
}

}  // namespace

CommandResult load_style_profile(const std::string& project_id) { return load_record(project_id, style_file_name); }

CommandResult save_style_profile(const std::string& project_id, const std::string& profile_json) {
    return save_record(project_id, style_file_name, profile_json);
}

CommandResult load_preferences(const std::string& project_id) { return load_record(project_id, preferences_file_name); }

CommandResult save_preferences(const std::string& project_id, const std::string& prefs_json) {
    return save_record(project_id, preferences_file_name, prefs_json);
}

CommandResult load_chat_memory(const std::string& project_id) { return load_record(project_id, chat_memory_file_name); }

CommandResult save_chat_memory(const std::string& project_id, const std::string& memory_json) {
    return save_record(project_id, chat_memory_file_name, memory_json);
}

}  // namespace penmar
