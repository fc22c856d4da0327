// Calls through the real dispatcher for the store's tests, and direct looks at the files on disk.
#pragma once

#include "commands/projects/project_folder.hpp"
#include "support/run_command.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace penmar::testing {

// The compact answer of a command, or "error: <text>".
std::string call_text(const std::string& name, const ordered_json& args = ordered_json::object());

// The parsed answer of a command that must succeed; fails the test and answers null otherwise.
ordered_json call(const std::string& name, const ordered_json& args = ordered_json::object());

// The error text of a command that must fail; fails the test otherwise.
std::string call_error(const std::string& name, const ordered_json& args = ordered_json::object());

class StoreTest : public ::testing::Test {
protected:
    TempHome home;

    std::filesystem::path projects() const { return home.data_folder() / "penmar" / "projects"; }
    std::filesystem::path project_folder(const std::string& id) const { return projects() / id; }
    std::filesystem::path chapter_file(const std::string& project, const std::string& chapter) const {
        return projects() / project / "chapters" / (chapter + ".lexical");
    }

    // The record as meta.json holds it now.
    ProjectMeta stored(const std::string& project_id) const;
    std::string stored_text(const std::string& project_id) const;
    std::string file_text(const std::filesystem::path& path) const;

    // Writes meta.json (and an empty file per chapter) directly, for a known starting point.
    void put_project(const ProjectMeta& meta) const;
    void put_file(const std::filesystem::path& path, std::string_view bytes) const;

    // Every file and folder under the data folder, relative, for "nothing changed" checks.
    std::vector<std::string> tree() const;
};

// A project "p" with chapters of the given ids, orders 0.., stamps "100".
ProjectMeta project_with(const std::vector<std::string>& chapter_ids);

}  // namespace penmar::testing
