/*
 * Sends page commands by name through route_facility_call to the program's own facilities and
 * compares the JSON value or the exact error text that comes back. The facilities are set up
 * against a FakeShell that leads to a FakeWindow, so a test changes the window's state or the
 * shell's pointers and the next call answers from the change. The fixture is built anew for each
 * test, and nothing carries over between them. The path functions are also tested directly, as
 * plain text in and out.
 */
#include "platform/built_in_facilities.hpp"
#include "platform/fake_shell.hpp"
#include "platform/path_facility.hpp"
#include "platform/permissions.hpp"
#include "support/scoped_environment.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace {

namespace fs = std::filesystem;
using namespace penmar::platform;
using penmar::ordered_json;
using penmar::testing::ScopedEnvironment;

// A window as GTK would describe window "main" on a display of two monitors, the second scaled.
class FakeWindow final : public DesktopWindow {
public:
    WindowState state() const override { return window_state; }
    std::vector<MonitorInfo> monitors() const override { return monitor_list; }
    // The current monitor is the first in the list, so the list must not be empty when this is
    // asked.
    std::optional<MonitorInfo> current_monitor() const override { return monitor_list.front(); }
    // No primary monitor is a valid state; the monitor test expects it to reach the page as null.
    std::optional<MonitorInfo> primary_monitor() const override { return std::nullopt; }
    PhysicalPosition cursor_position() const override { return {17, 23}; }
    // Only counts the request. The maximized flag in window_state stays as it was, so tests check
    // the counter and not the state.
    void toggle_maximize() override { ++maximize_toggles; }
    std::expected<void, std::string> toggle_devtools() override {
        return std::unexpected("the developer tools are not part of this build");
    }

    // Inner and outer measures differ in each number, so an answer taken from the wrong field
    // fails. Fields not set here keep the defaults of WindowState, and the query test relies on
    // those too, for example for resizable and maximizable being true.
    WindowState window_state = [] {
        WindowState state;
        state.title = "Penmar Studio";
        state.inner_size = {1400, 900};
        state.outer_size = {1402, 930};
        state.inner_position = {101, 128};
        state.outer_position = {100, 100};
        state.focused = true;
        state.visible = true;
        state.webview_size = {1400, 900};
        return state;
    }();
    // The values are name, position, size, work area position, work area size and scale. The
    // monitors touch: the first covers x from 0 to 1919 and the second starts at 1920. The first
    // work area begins 32 down and is 1080 - 32 = 1048 high.
    std::vector<MonitorInfo> monitor_list{
        {"Office Left", {0, 0}, {1920, 1080}, {0, 32}, {1920, 1048}, 1},
        {std::nullopt, {1920, 0}, {3840, 2160}, {1920, 0}, {3840, 2160}, 2},
    };
    int maximize_toggles = 0;
};

class BuiltInFacilities : public ::testing::Test {
protected:
    // The window is given to the shell before setup so that a facility can already find it there.
    // A failed assertion here keeps the test body from running.
    void SetUp() override {
        shell.main_window = &window;
        ASSERT_TRUE(built_in.setup_all(shell));
    }

    // Routes one call from the page as the application does, and returns its answer.
    penmar::CommandResult call(const std::string& name, ordered_json args = ordered_json::object()) {
        // Stays empty until the facility answers, which tells "not answered" apart from "answered
        // with an error".
        std::optional<penmar::CommandResult> answer;
        FacilityCall facility_call;
        facility_call.name = name;
        facility_call.args = penmar::ArgumentRecord::from_value(std::move(args));
        // The callback writes to a local variable by reference, so it may only be called before
        // this method returns. Commands that answer later need another helper.
        facility_call.answer = [&](penmar::CommandResult result) { answer = std::move(result); };
        facility_call.send_to_channel = [](std::uint64_t, ordered_json) {};
        route_facility_call(std::move(facility_call), built_in, added);
        EXPECT_TRUE(answer) << name << " was not answered at once";
        return answer.value_or(std::unexpected("no answer"));
    }

    // Members are destroyed in reverse order, so both facility lists go before the shell and the
    // window they were set up with. Keep the window and the shell declared first.
    FakeWindow window;
    penmar::testing::FakeShell shell;
    FacilityList built_in = built_in_facilities();
    FacilityList added;
};

TEST_F(BuiltInFacilities, EveryGrantedCommandOfTheShellsOwnFacilitiesIsTaken) {
    const std::string own[] = {"app", "event", "image", "menu", "path", "resources", "tray", "webview", "window"};
    int taken = 0;
    for (const auto& name : PermissionTable::program().granted()) {
        std::string facility, command;
        ASSERT_TRUE(split_facility_command(name, facility, command));
        // Granted commands of other facilities are passed over, since only the built-in list is
        // filled in this test.
        if (std::find(std::begin(own), std::end(own), facility) == std::end(own)) continue;
        const auto answer = call(name);
        // The calls carry no arguments, so an error about a missing one is fine here. Only the
        // "not found" text fails, as it means that a command is granted but no facility takes it.
        EXPECT_TRUE(answer || answer.error() != "Command " + name + " not found") << name;
        ++taken;
    }
    // Guards against a loop that skips everything and so passes. The number has to change whenever
    // a command of these nine facilities is granted or withdrawn.
    EXPECT_EQ(taken, 88);

    // What is not granted never reaches a facility.
    EXPECT_EQ(call("plugin:window|set_title", {{"value", "Hijacked"}}).error(),
              "Command plugin:window|set_title not allowed by ACL");
    EXPECT_EQ(call("plugin:webview|create_webview").error(), "Command plugin:webview|create_webview not allowed by ACL");
}

TEST_F(BuiltInFacilities, WindowQueriesAnswerFromTheWindow) {
    // Each command goes with its full expected answer. Sizes and positions are objects with number
    // fields, flags are plain booleans, and the list of windows holds labels.
    const std::pair<const char*, ordered_json> queries[] = {
        {"title", "Penmar Studio"},
        {"inner_size", {{"width", 1400}, {"height", 900}}},
        {"outer_size", {{"width", 1402}, {"height", 930}}},
        {"inner_position", {{"x", 101}, {"y", 128}}},
        {"outer_position", {{"x", 100}, {"y", 100}}},
        {"scale_factor", 1.0},
        {"is_focused", true},
        {"is_visible", true},
        {"is_maximized", false},
        {"is_minimized", false},
        {"is_fullscreen", false},
        {"is_resizable", true},
        {"is_maximizable", true},
        {"is_minimizable", true},
        {"is_closable", true},
        {"is_decorated", true},
        {"is_enabled", true},
        {"is_always_on_top", false},
        {"theme", "light"},
        {"cursor_position", {{"x", 17}, {"y", 23}}},
        {"get_all_windows", {"main"}},
    };
    for (const auto& [command, expected] : queries) {
        const auto answer = call(std::string("plugin:window|") + command);
        // Stops at the first error, because the comparison below reads the value.
        ASSERT_TRUE(answer) << command << ": " << answer.error();
        EXPECT_EQ(*answer, expected) << command;
    }
    // State is read at each call, so a changed flag shows in the next answer without a new setup.
    window.window_state.dark_theme = true;
    EXPECT_EQ(call("plugin:window|theme").value(), "dark");

    // The label names the window; without one it is the calling window "main".
    EXPECT_EQ(call("plugin:window|title", {{"label", "main"}}).value(), "Penmar Studio");
    EXPECT_EQ(call("plugin:window|title", {{"label", "settings"}}).error(), "window not found: settings");
    // A label of the wrong type is an error about the argument, not a window that was not found.
    EXPECT_EQ(call("plugin:window|inner_size", {{"label", 7}}).error(),
              "invalid args `label` for command `inner_size`: invalid type: integer `7`, expected a string");
    // Without the pointer FakeShell finds no window and lists no labels. A query of one window
    // then fails, while the list of windows is still a success with an empty array.
    shell.main_window = nullptr;  // closed
    EXPECT_EQ(call("plugin:window|title").error(), "window not found: main");
    EXPECT_EQ(call("plugin:window|get_all_windows").value(), ordered_json::array());
}

TEST_F(BuiltInFacilities, MonitorsAreDescribedWithTheirWorkAreaAndScale) {
    const ordered_json left = {{"name", "Office Left"},
                               {"position", {{"x", 0}, {"y", 0}}},
                               {"size", {{"width", 1920}, {"height", 1080}}},
                               {"workArea", {{"position", {{"x", 0}, {"y", 32}}}, {"size", {{"width", 1920}, {"height", 1048}}}}},
                               {"scaleFactor", 1.0}};
    // A monitor without a name is described with null. Its size stays 3840 by 2160 at scale 2: the
    // numbers are passed on as they are, not divided by the scale.
    const ordered_json right = {{"name", nullptr},
                                {"position", {{"x", 1920}, {"y", 0}}},
                                {"size", {{"width", 3840}, {"height", 2160}}},
                                {"workArea", {{"position", {{"x", 1920}, {"y", 0}}}, {"size", {{"width", 3840}, {"height", 2160}}}}},
                                {"scaleFactor", 2.0}};
    EXPECT_EQ(call("plugin:window|available_monitors").value(), ordered_json::array({left, right}));
    EXPECT_EQ(call("plugin:window|current_monitor").value(), left);
    // Having no primary monitor is a successful answer of null; an error would make value() throw.
    EXPECT_EQ(call("plugin:window|primary_monitor").value(), nullptr);

    // Left and top edges belong to a monitor, right and bottom edges do not. So 1919.5 is still on
    // the left one, 1920 is on the right one, and 5760 (1920 + 3840) is on neither. The point 100,
    // 1080 lies just below the left monitor. The values of 1e12 exceed a 32-bit integer and must
    // still give null rather than wrap round onto a monitor.
    const std::tuple<double, double, ordered_json> points[] = {
        {0, 0, left},           {1919.5, 1079, left}, {1920, 0, right},       {5759, 2159, right},
        {5760, 0, nullptr},     {-1, 10, nullptr},    {100, 1080, nullptr},   {1e12, 0, nullptr},
        {-1e12, -1e12, nullptr},
    };
    for (const auto& [x, y, expected] : points)
        EXPECT_EQ(call("plugin:window|monitor_from_point", {{"x", x}, {"y", y}}).value(), expected) << x << ", " << y;
    EXPECT_EQ(call("plugin:window|monitor_from_point", {{"x", 1}}).error(),
              "invalid args `y` for command `monitor_from_point`: command monitor_from_point missing required key y");
}

TEST_F(BuiltInFacilities, MaximizingTogglesOnlyAWindowThatMayBeMaximized) {
    EXPECT_EQ(call("plugin:window|internal_toggle_maximize").value(), nullptr);
    EXPECT_EQ(window.maximize_toggles, 1);
    // The two flags are switched off one at a time, so each is shown to block the toggle by
    // itself.
    window.window_state.maximizable = false;
    EXPECT_EQ(call("plugin:window|internal_toggle_maximize").value(), nullptr);
    window.window_state.maximizable = true;
    window.window_state.resizable = false;
    EXPECT_EQ(call("plugin:window|internal_toggle_maximize").value(), nullptr);
    // Still 1 from the first call: the two refused calls answered null like the successful one, so
    // only the counter shows the difference.
    EXPECT_EQ(window.maximize_toggles, 1);
}

TEST_F(BuiltInFacilities, TheWebViewFillsWindowMainAndCarriesItsLabel) {
    window.window_state.webview_position = {0, 0};
    EXPECT_EQ(call("plugin:webview|get_all_webviews").value(),
              ordered_json::array({{{"label", "main"}, {"windowLabel", "main"}}}));
    EXPECT_EQ(call("plugin:webview|webview_size").value(), ordered_json({{"width", 1400}, {"height", 900}}));
    EXPECT_EQ(call("plugin:webview|webview_position", {{"label", "main"}}).value(), ordered_json({{"x", 0}, {"y", 0}}));
    // A webview is looked up by the label of its window, which is why the error speaks of a
    // window.
    EXPECT_EQ(call("plugin:webview|webview_size", {{"label", "devtools"}}).error(), "window not found: devtools");
    // The text comes from FakeWindow and reaches the page unchanged.
    EXPECT_EQ(call("plugin:webview|internal_toggle_devtools").error(), "the developer tools are not part of this build");
}

TEST_F(BuiltInFacilities, TheApplicationIsDescribedByItsConfiguration) {
    // FakeShell builds its context with build_app_context by default, so the name and versions
    // below are those of the real configuration and must be changed along with it. The identifier
    // is compared with the configuration itself.
    const auto& config = shell.context().config;
    EXPECT_EQ(call("plugin:app|name").value(), "Penmar Studio");
    EXPECT_EQ(call("plugin:app|version").value(), "0.1.0");
    EXPECT_EQ(call("plugin:app|shell_version").value(), "0.1.0");
    EXPECT_EQ(call("plugin:app|identifier").value(), config.identifier);
    EXPECT_EQ(call("plugin:app|bundle_type").value(), nullptr);
    EXPECT_EQ(call("plugin:app|register_listener", {{"event", "back"}, {"handler", 3}}).value(), nullptr);
    EXPECT_EQ(call("plugin:app|remove_listener", {{"event", "back"}, {"id", 3}}).value(), nullptr);
    EXPECT_EQ(call("plugin:app|register_listener").error(),
              "invalid args `event` for command `register_listener`: command register_listener missing required key event");
}

TEST_F(BuiltInFacilities, ImagesMenusAndTrayAreNotAvailable) {
    for (const auto& [name, text] : {std::pair{"plugin:image|new", "The image facility is not available in Penmar Studio"},
                                     std::pair{"plugin:menu|popup", "The menu facility is not available in Penmar Studio"},
                                     std::pair{"plugin:tray|set_tooltip", "The tray facility is not available in Penmar Studio"}})
        EXPECT_EQ(call(name).error(), text) << name;
}

TEST_F(BuiltInFacilities, ClosingAResourceLetsGoOfItOnce) {
    // A facility that holds resource 5.
    class Holder final : public Facility {
    public:
        std::string_view name() const override { return "holder"; }
        // The exchange returns the old flag and sets it, so the first close of 5 gives true and
        // the second gives false. The id is compared first, so another id leaves the flag alone.
        bool close_resource(std::uint32_t rid) override { return rid == 5 && !std::exchange(closed, true); }
        bool closed = false;
    };
    added.add(std::make_unique<Holder>());
    // FakeShell passes a close on to this list; with the pointer left null even the first close
    // would fail.
    shell.facilities = &added;
    EXPECT_EQ(call("plugin:resources|close", {{"rid", 5u}}).value(), nullptr);
    EXPECT_EQ(call("plugin:resources|close", {{"rid", 5u}}).error(), "no resource with id 5");
    // A negative id is refused while the argument is read, with a different text from that of an
    // unknown id.
    EXPECT_EQ(call("plugin:resources|close", {{"rid", -1}}).error(),
              "invalid args `rid` for command `close`: invalid value: integer `-1`, expected u32");
}

TEST(PathText, JoinsNormalizesAndTakesPathsApart) {
    // In "a/./b/../c" the dot vanishes and ".." takes "b" away, leaving "a/c". A ".." with nothing
    // left to take away is kept in a relative path, but dropped at the root, so "/../a" is "/a".
    // An empty result becomes ".".
    const std::pair<const char*, const char*> normal[] = {
        {"", "."},           {".", "."},        {"/", "/"},           {"//a//b/", "/a/b"}, {"a/./b/../c", "a/c"},
        {"../../a", "../../a"}, {"/../a", "/a"}, {"a/..", "."},         {"a/../..", ".."},   {"/a/b/../../..", "/"},
    };
    for (const auto& [path, expected] : normal) EXPECT_EQ(normalize_path(path), expected) << path;

    // "../Drafts" cancels "Novels", and the empty part leaves no trace.
    EXPECT_EQ(join_paths(std::vector<std::string>{"/home/writer", "Novels", "../Drafts", "", "one.txt"}),
              "/home/writer/Drafts/one.txt");
    EXPECT_EQ(join_paths(std::vector<std::string>{"a", "/b"}), "a/b") << "joining never starts over";
    EXPECT_EQ(join_paths(std::vector<std::string>{}), ".");
    // The absolute "/b" discards "/work" and "a" before it; then "c/.." cancels out and "d"
    // remains.
    EXPECT_EQ(resolve_paths(std::vector<std::string>{"a", "/b", "c/../d"}, "/work"), "/b/d") << "resolving does";
    EXPECT_EQ(resolve_paths(std::vector<std::string>{"a", "b"}, "/work"), "/work/a/b");
    EXPECT_EQ(resolve_paths(std::vector<std::string>{}, "/work"), "/work");

    // A closing slash is ignored, so "/home/writer/" ends in "writer". The extension is what
    // follows the last dot, without the dot; a leading dot starts a hidden name and a closing dot
    // has nothing after it, so both give an empty extension.
    const std::tuple<const char*, const char*, const char*, const char*> parts[] = {
        // path, dirname, basename, extname
        {"/home/writer/book.epub", "/home/writer", "book.epub", "epub"},
        {"book.tar.gz", ".", "book.tar.gz", "gz"},
        {"/home/writer/", "/home", "writer", ""},
        {"/home", "/", "home", ""},
        {"/", "/", "", ""},
        {"", ".", "", ""},
        {"a//b", "a", "b", ""},
        {".hidden", ".", ".hidden", ""},
        {"notes.", ".", "notes.", ""},
    };
    for (const auto& [path, dirname, basename, extname] : parts) {
        EXPECT_EQ(path_dirname(path), dirname) << path;
        EXPECT_EQ(path_basename(path), basename) << path;
        EXPECT_EQ(path_extname(path), extname) << path;
    }
    EXPECT_EQ(path_basename("/a/book.epub", ".epub"), "book");
    EXPECT_EQ(path_basename("/a/.epub", ".epub"), ".epub") << "a name is never taken away whole";
    EXPECT_EQ(path_basename("/a/book.epub", ".pdf"), "book.epub");
}

TEST_F(BuiltInFacilities, KnownFoldersAreTheDesktopsAndTheProgramsOwn) {
    // These are named variables so that each setting lasts until the test ends. A nullopt means
    // that the variable is not set, which makes the folder fall back to its default below HOME.
    const ScopedEnvironment home("HOME", "/home/writer");
    const ScopedEnvironment data("XDG_DATA_HOME", "/data");
    const ScopedEnvironment config("XDG_CONFIG_HOME", std::nullopt);
    // A relative value does not count, so the cache folder below is "/home/writer/.cache".
    const ScopedEnvironment cache("XDG_CACHE_HOME", "relative/is/ignored");
    const ScopedEnvironment runtime("XDG_RUNTIME_DIR", std::nullopt);
    const ScopedEnvironment executables("XDG_BIN_HOME", std::nullopt);
    const ScopedEnvironment documents("XDG_DOCUMENTS_DIR", "/home/writer/Papers");
    const std::string id = shell.context().config.identifier;

    // Program folders are the desktop's folder plus the identifier, and logs go into "logs" below
    // the data one. A given path is appended and normalized: "/data" with "fonts/../notes" gives
    // "/data/notes". Names are matched with their case, so "Home" is unknown. The resource folder
    // is that of the running test program.
    const std::pair<ordered_json, penmar::CommandResult> cases[] = {
        {{{"directory", "home"}}, "/home/writer"},
        {{{"directory", "data"}, {"path", "fonts/../notes"}}, "/data/notes"},
        {{{"directory", "config"}}, "/home/writer/.config"},
        {{{"directory", "cache"}}, "/home/writer/.cache"},
        {{{"directory", "executable"}}, "/home/writer/.local/bin"},
        {{{"directory", "font"}}, "/data/fonts"},
        {{{"directory", "document"}, {"path", "Exports"}}, "/home/writer/Papers/Exports"},
        {{{"directory", "appData"}}, "/data/" + id},
        {{{"directory", "appLocalData"}, {"path", "penmar/projects"}}, "/data/" + id + "/penmar/projects"},
        {{{"directory", "appConfig"}}, "/home/writer/.config/" + id},
        {{{"directory", "appCache"}}, "/home/writer/.cache/" + id},
        {{{"directory", "appLog"}}, "/data/" + id + "/logs"},
        {{{"directory", "resource"}}, fs::read_symlink("/proc/self/exe").parent_path().string()},
        {{{"directory", "runtime"}}, std::unexpected("the runtime folder is not set up")},
        {{{"directory", "Home"}}, std::unexpected("unknown folder Home")},
        {{{"directory", 11}},
         std::unexpected("invalid args `directory` for command `resolve_directory`: invalid type: integer `11`, expected a string")},
    };
    // Whole results are compared, so values and errors can share one table.
    for (const auto& [args, expected] : cases) EXPECT_EQ(call("plugin:path|resolve_directory", args), expected) << args;

    // Set only after the table has checked the unset case; the folder is looked up at each call.
    // It is destroyed before the earlier setting of the same variable.
    const ScopedEnvironment runtime_set("XDG_RUNTIME_DIR", "/run/user/1000");
    EXPECT_EQ(call("plugin:path|resolve_directory", {{"directory", "runtime"}}).value(), "/run/user/1000");
    EXPECT_EQ(call("plugin:path|join", {{"paths", {"/data", "..", "etc"}}}).value(), "/etc");
    EXPECT_EQ(call("plugin:path|resolve", {{"paths", {"/data", "x"}}}).value(), "/data/x");
    EXPECT_EQ(call("plugin:path|basename", {{"path", "/a/b.txt"}, {"ext", ".txt"}}).value(), "b");
    EXPECT_EQ(call("plugin:path|is_absolute", {{"path", "a/b"}}).value(), false);
    EXPECT_EQ(call("plugin:path|dirname").error(),
              "invalid args `path` for command `dirname`: command dirname missing required key path");
}

}  // namespace
