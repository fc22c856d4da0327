// The page's own per-project records, stored verbatim: style profile, preferences, chat memory.
#pragma once

#include "lib/dispatch.hpp"

namespace penmar {

CommandResult load_style_profile(const std::string& project_id);
CommandResult save_style_profile(const std::string& project_id, const std::string& profile_json);
CommandResult load_preferences(const std::string& project_id);
CommandResult save_preferences(const std::string& project_id, const std::string& prefs_json);
CommandResult load_chat_memory(const std::string& project_id);
CommandResult save_chat_memory(const std::string& project_id, const std::string& memory_json);

}  // namespace penmar
