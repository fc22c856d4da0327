#include "platform/child_process.hpp"
#include "platform/update_kit.hpp"

#include <penmar/build_settings.hpp>

#include "support/file_modes.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

namespace {

namespace fs = std::filesystem;
using penmar::testing::ChildOptions;
using penmar::testing::ChildProcess;
using penmar::testing::mode_of;

// Starts the program as a user's session would, but without a display, so it ends once it has
// started up; everything it finds or makes lies in `home`.
void start_program_in(const fs::path& home) {
    ChildOptions options;
    options.environment["HOME"] = home.string();
    options.environment["XDG_DATA_HOME"] = (home / "data").string();
    options.environment["XDG_CACHE_HOME"] = (home / "cache").string();
    options.environment["XDG_RUNTIME_DIR"] = (home / "run").string();
    options.environment["DISPLAY"] = std::nullopt;
    options.environment["WAYLAND_DISPLAY"] = std::nullopt;
    ChildProcess program({PENMAR_STUDIO_PATH}, options);
    EXPECT_EQ(program.wait(), 1) << program.errors();
}

// Folders an earlier version or another tool made readable to others hold the projects and the
// hosted service's session: the program closes them at start, and leaves what is inside alone.
TEST(PrivateFolders, TheProgramClosesItsOwnFoldersAtStart) {
    const penmar::testing::TemporaryFolder home;
    fs::create_directory(home / "run");
    ::chmod((home / "run").c_str(), 0700);
    const fs::path data = home / "data" / penmar::build_settings::identifier;
    const fs::path cache = home / "cache" / penmar::build_settings::identifier;
    const std::pair<fs::path, mode_t> closed[] = {
        {data, 0755},
        {data / "penmar", 0775},
        {data / "penmar" / "projects", 0777},
        {data / "webview", 0750},
        {cache / "webview", 0705},
    };
    const std::pair<fs::path, mode_t> kept[] = {
        {home / "data", 0755},  // the user's, not the program's
        {cache, 0755},
        {data / "penmar" / "projects" / "p", 0755},  // inside a closed folder
        {data / "webview" / "localstorage", 0755},
    };
    for (const auto& [folder, mode] : closed) fs::create_directories(folder);
    for (const auto& [folder, mode] : kept) fs::create_directories(folder);
    for (const auto& [folder, mode] : closed) ::chmod(folder.c_str(), mode);
    for (const auto& [folder, mode] : kept) ::chmod(folder.c_str(), mode);
    const fs::path session = data / "webview" / "localstorage" / "session.sqlite3";
    std::ofstream(session) << "session";
    ::chmod(session.c_str(), 0644);

    start_program_in(home.path());

    for (const auto& [folder, mode] : closed) EXPECT_EQ(mode_of(folder), mode & 0700) << folder;
    for (const auto& [folder, mode] : kept) EXPECT_EQ(mode_of(folder), mode) << folder;
    EXPECT_EQ(mode_of(session), 0644u);
}

// A start without them makes only the data folder, which the single instance locks, private and
// empty (with its parent, as the program makes every folder of its own).
TEST(PrivateFolders, AStartWithoutThemMakesOnlyThePrivateDataFolder) {
    const penmar::testing::TemporaryFolder home;
    fs::create_directory(home / "run");
    ::chmod((home / "run").c_str(), 0700);
    start_program_in(home.path());
    const fs::path data = home / "data" / penmar::build_settings::identifier;
    ASSERT_TRUE(fs::is_directory(data));
    EXPECT_EQ(mode_of(data), 0700u);
    EXPECT_TRUE(fs::is_empty(data));
    EXPECT_FALSE(fs::exists(home / "cache"));
}

}  // namespace
