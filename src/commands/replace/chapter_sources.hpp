// The chapters a replace or its preview works on, read straight from the project folder.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace penmar {

struct ChapterSource {
    std::string id;
    std::string title;
    std::filesystem::path path;
    std::string text;  // the whole chapter file; empty when missing or unreadable
};

// Every chapter entry of `meta.json` with a non-empty id, in the file's order (an id listed twice
// is listed twice). The whole list is read before anything is changed, so a refused chapter id
// ends the call before any file is written.
std::expected<std::vector<ChapterSource>, std::string> load_project_chapters(std::string_view project_id);

}  // namespace penmar
