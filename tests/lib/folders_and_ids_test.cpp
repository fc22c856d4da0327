/*
 * Checks which ids may serve as a path component, where the data and documents folders are found,
 * and what the application configuration holds. The folder tests depend on environment variables,
 * so they run in a temporary home and change variables through ScopedEnvironment objects, whose
 * scope limits each change. The configuration tests compare the built-in values and the update
 * address made from them.
 */
#include "lib/app_config.hpp"
#include "lib/known_folders.hpp"
#include "lib/path_id.hpp"
#include "support/scoped_environment.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace {

class RefusedId : public ::testing::TestWithParam<std::string> {};

TEST_P(RefusedId, IsRefused) {
    const auto checked = penmar::check_path_id(GetParam());
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error(), penmar::invalid_path_id_text);
}

// Separators of both styles, a colon, control characters and the two special folder names are
// refused, all with the same text. The id with a NUL is given its length, 2; otherwise it would
// shrink to the plain "x".
INSTANTIATE_TEST_SUITE_P(Ids, RefusedId,
                         ::testing::Values("", ".", "..", "a/b", "a\\b", "C:x", std::string("x\0", 2), "a\nb", "\x7f",
                                           "/", "../x"));

// Dots are refused only when they make up exactly "." or "..", so three dots, an inner dot and a
// leading dot all pass.
TEST(PathId, AcceptsPlainComponents) {
    for (const char* id : {"3f2b8c1e-0d4a-4c5e-9b7a-1e2d3c4b5a69", "...", "a.b", "é", "with space", ".hidden"})
        EXPECT_TRUE(penmar::check_path_id(id)) << id;
}

using penmar::testing::ScopedEnvironment;

TEST(KnownFolders, DataFolderFollowsXdgDataHome) {
    penmar::testing::TempHome home;
    const auto identifier = penmar::app_config().identifier;
    EXPECT_EQ(*penmar::app_data_folder(), home.path() / ".local/share" / identifier);
    {
        ScopedEnvironment data("XDG_DATA_HOME", "/srv/data");
        EXPECT_EQ(*penmar::app_data_folder(), std::filesystem::path("/srv/data") / identifier);
    }
    {
        ScopedEnvironment relative("XDG_DATA_HOME", "relative/data");  // not absolute: ignored
        EXPECT_EQ(*penmar::app_data_folder(), home.path() / ".local/share" / identifier);
    }
    {
        ScopedEnvironment data("XDG_DATA_HOME", std::nullopt);
        // Both variables have to be absent, since HOME alone would still give the fallback under
        // .local/share.
        ScopedEnvironment no_home("HOME", std::nullopt);
        const auto folder = penmar::app_data_folder();
        ASSERT_FALSE(folder);
        EXPECT_EQ(folder.error(), "unknown path");
    }
}

TEST(KnownFolders, DocumentsComeFromTheUserDirectories) {
    penmar::testing::TempHome home;
    // Both are unset so that the lookup reaches user-dirs.dirs in the home's own .config folder.
    ScopedEnvironment documents_env("XDG_DOCUMENTS_DIR", std::nullopt);
    ScopedEnvironment config("XDG_CONFIG_HOME", std::nullopt);
    // Without that file there is no guess at a usual folder name, just an error.
    EXPECT_EQ(penmar::documents_folder().error(), "unknown path");

    std::filesystem::create_directories(home.path() / ".config");
    // The comment and the desktop entry must be passed over, and $HOME must be replaced by the
    // home's path.
    std::ofstream(home.path() / ".config/user-dirs.dirs")
        << "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n";
    EXPECT_EQ(*penmar::documents_folder(), home.path() / "Dokumente");

    // Opening the stream truncates the old file. An entry that names the home folder itself counts
    // as no documents folder.
    std::ofstream(home.path() / ".config/user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/\"\n";
    EXPECT_EQ(penmar::documents_folder().error(), "unknown path");

    // The variable wins over the file, which still holds the rejected entry.
    ScopedEnvironment documents("XDG_DOCUMENTS_DIR", "/data/docs");
    EXPECT_EQ(*penmar::documents_folder(), std::filesystem::path("/data/docs"));
}

TEST(AppConfig, HoldsTheBuildTimeConfiguration) {
    const auto& config = penmar::app_config();
    EXPECT_EQ(config.product_name, "Penmar Studio");
    EXPECT_EQ(config.version, "0.1.0");
    EXPECT_EQ(config.parsed_version.minor, 1u);
    EXPECT_EQ(config.deep_link_scheme, "penmar");
    EXPECT_EQ(config.update_public_key.size(), 152u);
    const auto& window = config.main_window;
    EXPECT_EQ(window.label, "main");
    EXPECT_EQ(window.title, "Penmar Studio");
    EXPECT_EQ(window.url, "index.html");
    // Compares the four sizes in one step, in the order width, height, minimum width, minimum
    // height.
    EXPECT_EQ(std::tie(window.width, window.height, window.min_width, window.min_height),
              std::make_tuple(1400, 900, 900, 600));
    EXPECT_TRUE(window.resizable && window.decorations && window.visible && window.focus);
    EXPECT_FALSE(window.fullscreen || window.maximized || window.zoom_hotkeys_enabled || window.incognito);
}

TEST(AppConfig, UpdateAddressNamesTargetAndVersion) {
    // A copy, so the changed endpoint doesn't reach the shared configuration.
    penmar::AppConfig config = penmar::app_config();
    config.update_endpoint = "https://updates.example/update/{{target}}/{{current_version}}";
    EXPECT_EQ(penmar::update_check_url(config, "linux"), "https://updates.example/update/linux/0.1.0");
    // %7B and %7D are the percent-encoded braces; both spellings of the placeholders must lead to
    // the same address.
    config.update_endpoint = "https://updates.example/update/%7B%7Btarget%7D%7D/%7B%7Bcurrent_version%7D%7D";
    EXPECT_EQ(penmar::update_check_url(config, "linux"), "https://updates.example/update/linux/0.1.0");
}

}  // namespace
