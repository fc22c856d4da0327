#include "platform/child_process.hpp"
#include "platform/update_kit.hpp"

#include "lib/strict_json.hpp"
#include "support/loopback_http_server.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using penmar::ordered_json;
using penmar::testing::ChildOptions;
using penmar::testing::ChildProcess;
using penmar::testing::read_whole_file;
using penmar::testing::write_whole_file;

const std::string probe = PENMAR_FACILITY_PROBE_PATH;

// A desktop of its own: one application, the recorder, is the user's choice for web, mail and
// telephone addresses and for folders, and it writes down every argument it is started with. No
// session bus answers, so revealing a file falls back to opening its folder.
class OpenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path applications = home_ / "share/applications";
        fs::create_directories(applications);
        fs::create_directories(home_ / "config");
        fs::create_directories(home_ / "empty");
        const fs::path recorder = home_ / "recorder";
        write_whole_file(recorder, "#!/bin/sh\nfor argument in \"$@\"; do printf '%s\\n' \"$argument\"; done >> \"" +
                                       record().string() + "\"\n");
        ::chmod(recorder.c_str(), 0755);
        write_whole_file(applications / "recorder.desktop",
                         "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + recorder.string() +
                             " %u\nMimeType=x-scheme-handler/https;x-scheme-handler/http;x-scheme-handler/mailto;"
                             "x-scheme-handler/tel;inode/directory;\n");
        write_whole_file(home_ / "config/mimeapps.list",
                         "[Default Applications]\nx-scheme-handler/https=recorder.desktop\n"
                         "x-scheme-handler/http=recorder.desktop\nx-scheme-handler/mailto=recorder.desktop\n"
                         "x-scheme-handler/tel=recorder.desktop\ninode/directory=recorder.desktop\n");
    }

    fs::path record() const { return home_ / "opened.txt"; }

    // Makes `exec` (a desktop entry's Exec line) the application for everything the recorder takes.
    void choose_application(const std::string& exec) const {
        write_whole_file(home_ / "share/applications/recorder.desktop",
                         "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + exec +
                             "\nMimeType=x-scheme-handler/https;x-scheme-handler/http;inode/directory;\n");
    }

    ChildOptions desktop_options() const {
        ChildOptions options;
        options.environment["XDG_DATA_HOME"] = (home_ / "share").string();
        options.environment["XDG_DATA_DIRS"] = (home_ / "empty").string();
        options.environment["XDG_CONFIG_HOME"] = (home_ / "config").string();
        options.environment["XDG_CONFIG_DIRS"] = (home_ / "empty").string();
        options.environment["DBUS_SESSION_BUS_ADDRESS"] = bus_address_;
        options.environment["XDG_CURRENT_DESKTOP"] = std::nullopt;
        return options;
    }

    // Runs one opener call in a process of its own (GIO reads the desktop's settings once per process).
    ordered_json run(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), probe);
        ChildProcess child(arguments, desktop_options());
        const auto line = child.read_line();
        EXPECT_EQ(child.wait(), 0) << child.errors();
        return ordered_json::parse(line.value_or("null"));
    }

    // What the recorder was started with, once it has written it.
    std::string opened(std::size_t lines) const {
        for (int i = 0; i < 800; ++i) {
            const std::string text = fs::exists(record()) ? read_whole_file(record()) : "";
            if (std::count(text.begin(), text.end(), '\n') >= static_cast<long>(lines)) return text;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return fs::exists(record()) ? read_whole_file(record()) : "";
    }

    penmar::testing::TemporaryFolder home_folder_;
    fs::path home_ = home_folder_.path();
    std::string bus_address_ = "unix:path=" + (home_ / "no-bus").string();
};

TEST_F(OpenerTest, OpensAddressesOfTheScopeInTheDefaultApplicationAsOneArgument) {
    // Characters a shell would act on reach the application unchanged, as one argument.
    const std::string tricky = "https://example.com/a?b=c&d='x y'$(touch pwned);`id`|cat";
    const std::string addresses[] = {tricky, "mailto:writer@example.com?subject=Chapter%201", "tel:+15551234"};
    std::size_t lines = 0;
    std::string expected;
    for (const auto& address : addresses) {
        EXPECT_EQ(run({"open-url", address}), ordered_json({{"ok", nullptr}})) << address;
        expected += address + "\n";
        EXPECT_EQ(opened(++lines), expected);
    }
    EXPECT_FALSE(fs::exists(home_ / "pwned"));
}

TEST_F(OpenerTest, RefusesAddressesOutsideTheScopeAndNamedProgramsWithoutOpeningAnything) {
    EXPECT_EQ(run({"open-url", "file:///etc/passwd"}), ordered_json({{"err", "Not allowed to open url file:///etc/passwd"}}));
    EXPECT_EQ(run({"open-url", "HTTPS://example.com"}), ordered_json({{"err", "Not allowed to open url HTTPS://example.com"}}));
    EXPECT_EQ(run({"open-url", "https://example.com", "/bin/sh"}),
              ordered_json({{"err", "Not allowed to open url https://example.com with /bin/sh"}}));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(fs::exists(record()));
}

TEST_F(OpenerTest, RevealingAFileWithoutAFileManagerOpensItsFolder) {
    const fs::path exports = home_ / "Penmar Exports";
    fs::create_directories(exports);
    write_whole_file(exports / "The Night Train.epub", "epub");
    EXPECT_EQ(run({"reveal", (exports / "The Night Train.epub").string()}), ordered_json({{"ok", nullptr}}));
    // GIO hands a local folder to the application as its path.
    EXPECT_EQ(opened(1), exports.string() + "\n");

    const auto missing = run({"reveal", (exports / "missing.epub").string()});
    EXPECT_EQ(missing, ordered_json({{"err", "Failed to show the file: no such file: " + (exports / "missing.epub").string()}}));
    EXPECT_EQ(run({"reveal", "relative.epub"})["err"], "Failed to show the file: no such file: relative.epub");
}

TEST_F(OpenerTest, RevealingFilesAsksTheFileManagerOnTheSessionBus) {
    // A session bus of this test only, with a file manager that reports what it is asked.
    ChildProcess bus({"dbus-daemon", "--session", "--nofork", "--print-address=1",
                      "--address=unix:path=" + (home_ / "bus").string()});
    bus_address_ = bus.read_line().value_or("");
    ASSERT_FALSE(bus_address_.empty()) << bus.errors();
    ChildOptions options;
    options.environment["DBUS_SESSION_BUS_ADDRESS"] = bus_address_;
    ChildProcess manager({probe, "file-manager"}, options);
    ASSERT_EQ(manager.read_line().value_or(""), R"({"ready":true})");

    const fs::path first = home_ / "Penmar Exports/Night Train.pdf";
    const fs::path second = home_ / "Penmar Exports/Night Train.docx";
    fs::create_directories(first.parent_path());
    write_whole_file(first, "pdf");
    write_whole_file(second, "docx");
    EXPECT_EQ(run({"reveal", first.string(), second.string()}), ordered_json({{"ok", nullptr}}));
    const auto line = manager.read_line();
    ASSERT_TRUE(line);
    const std::string folder = "file://" + (home_ / "Penmar%20Exports").string();
    EXPECT_EQ(ordered_json::parse(*line),
              ordered_json({{"method", "ShowItems"},
                            {"uris", {folder + "/Night%20Train.pdf", folder + "/Night%20Train.docx"}},
                            {"startup_id", ""}}));
    EXPECT_FALSE(fs::exists(record())) << "the folder is not opened besides";
}

// An application the studio starts (the writer's browser, the file manager) holds nothing of the
// studio's: GLib's spawn closes every descriptor above standard error in the child, also those that
// libcurl opens on other threads without close-on-exec at that moment (each transfer's wake-up
// sockets and, for a host name, the threaded resolver's). And it gets the open-file limit the
// system gave the studio, not the one the studio raised for itself.
TEST_F(OpenerTest, AnApplicationStartedDuringTransfersHoldsNoDescriptorAndTheGivenOpenFileLimit) {
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_max <= 1024) GTEST_SKIP() << "the open-file limit cannot be raised above 1,024 here";
    penmar::testing::LoopbackHttpServer database(
        [](penmar::testing::HttpExchange& exchange) { exchange.write(penmar::testing::http_reply("200 OK", "{}")); });
    const std::string port = database.url().substr(database.url().rfind(':') + 1);
    char host[256] = "";
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    choose_application(probe + " report-start " + record().string() + " %u");

    constexpr int times = 40;
    ChildProcess opening({"prlimit", "--nofile=1024:" + std::to_string(limit.rlim_max), "--", probe,
                          "open-during-transfers", std::to_string(times), "http://localhost:" + port + "/",
                          "http://" + std::string(host) + ":" + port + "/", database.url() + "/"},
                         desktop_options());
    EXPECT_EQ(opening.read_line(std::chrono::seconds(60)).value_or(""), ordered_json({{"opened", times}}).dump());
    EXPECT_EQ(opening.wait(), 0) << opening.errors();
    EXPECT_GT(database.accepted(), 0u);

    const std::string reports = opened(times);
    std::istringstream lines(reports);
    int reported = 0;
    for (std::string line; std::getline(lines, line); ++reported)
        EXPECT_EQ(ordered_json::parse(line), ordered_json({{"descriptors", ordered_json::array()}, {"limit", 1024}}));
    EXPECT_EQ(reported, times);
}

}  // namespace
