// Chapters of a project: create, load, save, rename, reorder, delete and summarise.
#pragma once

#include "lib/dispatch.hpp"

#include <cstdint>
#include <vector>

namespace penmar {

CommandResult create_chapter(const std::string& project_id, const std::string& title);
CommandResult load_chapter(const std::string& project_id, const std::string& chapter_id);
// The word count comes from the caller beside the content, in the same unsigned 32-bit type that
// ChapterMeta decodes.
CommandResult save_chapter(const std::string& project_id, const std::string& chapter_id, const std::string& content,
                           std::uint32_t word_count);
CommandResult rename_chapter(const std::string& project_id, const std::string& chapter_id, const std::string& title);
// The list's sequence can carry the new order, but its type alone does not rule out duplicate,
// unknown or left-out ids.
CommandResult reorder_chapters(const std::string& project_id, const std::vector<std::string>& chapter_ids);
CommandResult delete_chapter(const std::string& project_id, const std::string& chapter_id);
// The summary is a plain string here, so a call cannot express the absent state that ChapterMeta
// allows.
CommandResult save_chapter_summary(const std::string& project_id, const std::string& chapter_id,
                                   const std::string& summary);

}  // namespace penmar
