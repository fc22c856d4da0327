/*
 * Tests the updater from check to installed file, against a local HTTPS server and real minisign
 * signatures. A test usually sets the server's routes, calls check_for_update, passes the offer to
 * download_and_install, and then looks at the install folder and the server's request log. The
 * facility tests drive the same steps through commands, where a resource id links the check to the
 * later install. Server, keys and package are shared by the suite, so each test sets its own
 * routes and starts with an empty log and a fresh folder.
 */
#include "platform/fake_shell.hpp"
#include "platform/update_kit.hpp"
#include "platform/updater.hpp"
#include "platform/updater_facility.hpp"
#include "support/inheritable_descriptors.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace penmar::platform;
using penmar::ordered_json;
using penmar::testing::read_whole_file;
using penmar::testing::write_whole_file;

// The path the endpoint template in settings() yields once {{target}} is "linux" and
// {{current_version}} is "0.1.0".
const std::string check_path = "/update/linux/0.1.0";
const std::string installed_program = "#!/bin/sh\necho penmar-studio 0.1.0\n";

// One server, one certificate and two key pairs for the whole suite; each test installs into a
// folder of its own.
class UpdaterTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // mkdtemp creates the folder with mode 0700. It is opened to 0755 so that the unprivileged
        // user one test switches to can pass through it.
        kit = new penmar::testing::TemporaryFolder();
        ::chmod(kit->path().c_str(), 0755);
        trusted = penmar::testing::generate_minisign_keys(kit->path(), "trusted");
        // A second valid key pair that the settings do not name, for signatures that are genuine
        // but made by the wrong signer.
        other = penmar::testing::generate_minisign_keys(kit->path(), "other");
        package = "#!/bin/sh\necho penmar-studio 0.2.0\n" + std::string(300000, '#');
        // The package is 300035 bytes: 35 of script and 300000 of filler. It has to be on disk
        // before sign() runs, which signs this file.
        write_whole_file(*kit / "package", package);
        // The comment names the version and the file, and both must agree with the offer for an
        // install to go through.
        signature = sign(trusted, "version:0.2.0 file:penmar-studio");
        server = new penmar::testing::UpdateServer(kit->path());
        for (const auto& name : {"server.pem", "routes.json", "package"}) ::chmod((*kit / name).c_str(), 0644);
    }
    static void TearDownTestSuite() {
        // The server goes first: its process uses the certificate, routes and log inside the kit
        // folder.
        delete server;
        delete kit;
    }

    // The base64 text of the package's signature file, as a manifest carries it.
    static std::string sign(const penmar::testing::MinisignKeys& keys, const std::string& trusted_comment) {
        return penmar::testing::base64(penmar::testing::minisign_signature(keys, *kit / "package", trusted_comment));
    }

    void SetUp() override {
        // Named after the running test, so what one test leaves in its folder cannot disturb
        // another.
        install_folder = kit->path() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directory(install_folder);
        write_whole_file(install_folder / "penmar-studio", installed_program);
        ::chmod((install_folder / "penmar-studio").c_str(), 0750);
        // The log belongs to the shared server and would otherwise still hold the requests of
        // earlier tests.
        server->clear_requests();
    }

    UpdaterSettings settings() const {
        UpdaterSettings settings;
        // The placeholders stay unfilled here; the updater fills them in from the target and
        // current_version.
        settings.endpoint = server->base_url() + "/update/{{target}}/{{current_version}}";
        settings.public_key = trusted.configured();
        settings.current_version = "0.1.0";
        settings.install_path = install_folder / "penmar-studio";
        // The server's certificate is self-signed, so the connection is accepted only because this
        // file names it as trusted.
        settings.ca_file = server->certificate().string();
        return settings;
    }

    // Offers `version` with the package served at /packages/penmar-studio.
    static void offer(const std::string& version, const std::string& package_file, const std::string& signature_text,
                      bool chunked = false, int package_status = 200, ordered_json trickle = nullptr,
                      ordered_json announce = nullptr) {
        // Replaces the whole route table, so the check and the package are set together. A
        // `trickle` or `announce` left at nullptr is written as JSON null, which leaves that
        // behaviour off.
        server->set_routes({
            {check_path, check_route(version, signature_text)},
            {"/packages/penmar-studio",
             {{"status", package_status}, {"accept", "application/octet-stream"}, {"bodyFile", package_file},
              {"chunked", chunked}, {"trickle", trickle}, {"announce", announce}}},
        });
    }

    // The check's answer: a manifest offering `version` with the package at /packages/penmar-studio.
    static ordered_json check_route(const std::string& version, const std::string& signature_text) {
        // The manifest is dumped to text before it goes into the route, because the body is sent
        // as a string and not as nested JSON.
        return {{"status", 200},
                {"accept", "application/json"},
                {"body", ordered_json{{"version", version}, {"notes", "Faster saving"}, {"pub_date", "2026-05-01T12:00:00Z"},
                                      {"url", server->base_url() + "/packages/penmar-studio"}, {"signature", signature_text}}
                             .dump()}};
    }

    // Looks at the whole folder as well as the program, so a partial download left beside it fails
    // the test too.
    void expect_untouched() const {
        EXPECT_EQ(read_whole_file(install_folder / "penmar-studio"), installed_program);
        for (const auto& entry : fs::directory_iterator(install_folder))
            EXPECT_EQ(entry.path().filename(), "penmar-studio") << "left behind: " << entry.path();
    }

    static inline penmar::testing::TemporaryFolder* kit = nullptr;
    static inline penmar::testing::UpdateServer* server = nullptr;
    static inline penmar::testing::MinisignKeys trusted, other;
    static inline std::string package, signature;
    fs::path install_folder;
};

// Calls one command of the facility and waits for its answer; channel messages are collected.
struct FacilityRun {
    penmar::CommandResult answer;
    std::vector<std::pair<std::uint64_t, ordered_json>> messages;
};

FacilityRun call_facility(Facility& facility, const std::string& command, ordered_json args) {
    // The callbacks own their targets through shared pointers, so they stay valid even if one of
    // them is still held after this function returns.
    auto answered = std::make_shared<std::promise<penmar::CommandResult>>();
    auto messages = std::make_shared<std::vector<std::pair<std::uint64_t, ordered_json>>>();
    auto mutex = std::make_shared<std::mutex>();
    FacilityCall call;
    call.name = "plugin:updater|" + command;
    call.command = command;
    call.args = penmar::ArgumentRecord::from_value(std::move(args));
    // A promise takes one value: a second answer to the same call would throw here.
    call.answer = [answered](penmar::CommandResult result) { answered->set_value(std::move(result)); };
    call.send_to_channel = [messages, mutex](std::uint64_t channel, ordered_json message) {
        std::lock_guard lock(*mutex);
        messages->emplace_back(channel, std::move(message));
    };
    // True means that the facility took the command, not that it succeeded; the outcome comes
    // through the answer.
    EXPECT_TRUE(facility.call(call));
    // Blocks until the command answers. The messages are copied after that, under the lock, since
    // they may be sent from another thread.
    FacilityRun run{answered->get_future().get(), {}};
    std::lock_guard lock(*mutex);
    run.messages = *messages;
    return run;
}

TEST_F(UpdaterTest, ChecksTheEndpointOfThisTargetAndVersionAndOffersOnlyANewerVersion) {
    server->set_routes({{check_path, {{"status", 204}, {"accept", "application/json"}}}});
    const auto nothing = check_for_update(settings());
    ASSERT_TRUE(nothing) << nothing.error();
    // There are two layers: the outer result says the check worked, and the empty inner value says
    // there is nothing to install.
    EXPECT_FALSE(*nothing);

    const auto requests = server->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["path"], check_path);
    EXPECT_EQ(requests[0]["headers"]["accept"], "application/json");
    EXPECT_EQ(requests[0]["headers"]["user-agent"], "penmar-studio/0.1.0");

    // None of these is newer than 0.1.0: one is equal, one older, and 0.1.0-rc.1 is a prerelease
    // that ranks below its release.
    for (const auto* version : {"0.1.0", "0.0.9", "0.1.0-rc.1"}) {
        offer(version, (*kit / "package").string(), signature);
        const auto same_or_older = check_for_update(settings());
        ASSERT_TRUE(same_or_older) << same_or_older.error();
        EXPECT_FALSE(*same_or_older) << version;
    }

    offer("0.2.0", (*kit / "package").string(), signature);
    UpdaterFacility facility(settings());
    penmar::testing::FakeShell shell;
    ASSERT_TRUE(facility.setup(shell));
    const auto offered = call_facility(facility, "check", ordered_json::object());
    ASSERT_TRUE(offered.answer) << offered.answer.error();
    const ordered_json& description = *offered.answer;
    EXPECT_EQ(description["currentVersion"], "0.1.0");
    EXPECT_EQ(description["version"], "0.2.0");
    EXPECT_EQ(description["date"], "2026-05-01T12:00:00Z");
    EXPECT_EQ(description["body"], "Faster saving");
    EXPECT_EQ(description["rawJson"]["signature"], signature);
    EXPECT_TRUE(description["rid"].is_number_unsigned());
    // Each check gives its offer a new id, even when the same version is offered again.
    EXPECT_NE(call_facility(facility, "check", ordered_json::object()).answer.value()["rid"], description["rid"]);

    // The page may let go of an offered update instead of installing it.
    const auto rid = description["rid"].get<std::uint32_t>();
    // The first close releases the offer and the second finds nothing. An id that was closed can
    // no longer be installed, as the next call shows.
    EXPECT_TRUE(facility.close_resource(rid));
    EXPECT_FALSE(facility.close_resource(rid));
    EXPECT_EQ(call_facility(facility, "download_and_install", {{"rid", rid}, {"onEvent", 1u}}).answer.error(),
              "no update with resource id " + std::to_string(rid));
}

TEST_F(UpdaterTest, ACheckFailsOnAnyOtherAnswer) {
    // The last case is a complete manifest whose url has the wrong scheme, so it is refused by the
    // check itself, before any download is tried.
    const std::pair<ordered_json, std::string> cases[] = {
        {{{"status", 500}, {"body", "upstream down"}}, "the update service answered with status 500"},
        {{{"status", 404}}, "the update service answered with status 404"},
        {{{"status", 200}, {"body", "{not json"}}, "the update service answered with something that is not JSON"},
        {{{"status", 200}, {"body", R"({"version":"0.2.0"})"}}, "the update manifest has no `url`"},
        {{{"status", 200}, {"body", R"({"version":"0.2.0","url":"ftp://u/p","signature":"s"})"}},
         "the update manifest's url is not an https address"},
    };
    for (const auto& [route, error] : cases) {
        server->set_routes({{check_path, route}});
        const auto checked = check_for_update(settings());
        ASSERT_FALSE(checked) << error;
        EXPECT_EQ(checked.error(), error);
    }

    // A server whose certificate the program does not trust is not talked to.
    server->set_routes({{check_path, {{"status", 204}}}});
    auto untrusting = settings();
    // The package is not a certificate file, so there is nothing by which the server could be
    // trusted.
    untrusting.ca_file = (*kit / "package").string();
    EXPECT_FALSE(check_for_update(untrusting));
    auto plain = settings();
    // The error names the scheme and not a failed connection, so the address is refused before
    // port 1 is contacted.
    plain.endpoint = "http://127.0.0.1:1/update/{{target}}/{{current_version}}";
    EXPECT_EQ(check_for_update(plain).error(), "the update endpoint is not an https address");
}

TEST_F(UpdaterTest, DownloadsReportsVerifiesAndInstallsTheNewProgram) {
    // Runs once with a Content-Length header and once with chunked transfer, where the size is not
    // known in advance.
    for (const bool chunked : {false, true}) {
        // The first pass has replaced the program, so the old one is put back for the second.
        write_whole_file(install_folder / "penmar-studio", installed_program);
        offer("0.2.0", (*kit / "package").string(), signature, chunked);
        UpdaterFacility facility(settings());
        penmar::testing::FakeShell shell;
        ASSERT_TRUE(facility.setup(shell));
        const auto rid = call_facility(facility, "check", ordered_json::object()).answer.value()["rid"];
        // Drops the check's request, so that the log below holds the package download alone.
        server->clear_requests();

        const auto run = call_facility(facility, "download_and_install", {{"rid", rid}, {"onEvent", 7u}});
        ASSERT_TRUE(run.answer) << run.answer.error();
        EXPECT_EQ(*run.answer, nullptr);

        // At least Started, one Progress and Finished. How many Progress messages come between
        // depends on how the data arrives.
        ASSERT_GE(run.messages.size(), 3u);
        for (const auto& [channel, message] : run.messages) EXPECT_EQ(channel, 7u);
        // Without a known length, `data` is an empty object; the contentLength key is left out
        // instead of being null or 0.
        const ordered_json expected_start =
            chunked ? ordered_json{{"event", "Started"}, {"data", ordered_json::object()}}
                    : ordered_json{{"event", "Started"}, {"data", {{"contentLength", package.size()}}}};
        EXPECT_EQ(run.messages.front().second, expected_start);
        EXPECT_EQ(run.messages.back().second, ordered_json({{"event", "Finished"}}));
        std::uint64_t received = 0;
        // Starts at 1 and stops before the last message, which leaves out Started and Finished.
        // The chunk lengths are increments, not running totals.
        for (std::size_t i = 1; i + 1 < run.messages.size(); ++i) {
            EXPECT_EQ(run.messages[i].second["event"], "Progress");
            received += run.messages[i].second["data"]["chunkLength"].get<std::uint64_t>();
        }
        EXPECT_EQ(received, package.size()) << "the progress adds up to the package";

        EXPECT_EQ(read_whole_file(install_folder / "penmar-studio"), package);
        struct stat installed {};
        ASSERT_EQ(::stat((install_folder / "penmar-studio").c_str(), &installed), 0);
        // 0750 is the mode SetUp gave the old file. The mask keeps the permission bits and drops
        // the file type, which st_mode also carries.
        EXPECT_EQ(installed.st_mode & 07777, 0750u) << "the program keeps its permissions";
        const auto requests = server->requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0]["path"], "/packages/penmar-studio");
        EXPECT_EQ(requests[0]["headers"]["accept"], "application/octet-stream");
    }
}

// A program started while an update downloads (an address the writer opens) must not inherit the
// download's connection, nor what libcurl keeps to drive it.
TEST_F(UpdaterTest, ADownloadHoldsNothingAProgramStartedMeanwhileWouldInherit) {
    offer("0.2.0", (*kit / "package").string(), signature);
    const auto offered = check_for_update(settings());
    ASSERT_TRUE(offered && *offered);
    const auto before = penmar::testing::inheritable_descriptors(::getpid());
    // Filled at the first progress report, while the transfer is under way. If it stays empty, no
    // progress was reported and the comparison below would prove nothing.
    std::optional<penmar::testing::Descriptors> during;
    DownloadListener listener;
    listener.progress = [&](std::uint64_t) {
        if (!during) during = penmar::testing::descriptors_added(before, penmar::testing::inheritable_descriptors(::getpid()));
    };
    const auto installed = download_and_install(settings(), **offered, listener);
    ASSERT_TRUE(installed) << installed.error();
    ASSERT_TRUE(during);
    EXPECT_EQ(*during, penmar::testing::Descriptors{});
}

// The same holds for the check, which runs on a multi handle of the program's own as the download
// does: curl_easy_perform's hidden one would keep its wake-up sockets and the connection open
// without close-on-exec for as long as the answer takes.
TEST_F(UpdaterTest, ACheckHoldsNothingAProgramStartedMeanwhileWouldInherit) {
    auto slow_answer = check_route("0.2.0", signature);
    // Sends 40 bytes every 100 ms: a body of 400 bytes takes about a second, long enough for many
    // looks 20 ms apart.
    slow_answer["trickle"] = {{"bytes", 40}, {"everyMs", 100}};
    server->set_routes({{check_path, slow_answer}});
    const auto before = penmar::testing::inheritable_descriptors(::getpid());
    // Atomic because the watcher reads it while this thread sets it. `during` and `looks` are
    // plain, as only the watcher touches them until the join.
    std::atomic<bool> checked = false;
    penmar::testing::Descriptors during;
    int looks = 0;
    // Looks while the answer trickles in: from when the server has the request until the end.
    std::thread watcher([&] {
        while (!checked && server->requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Merges each look into one set, so a descriptor that was open only for a moment still
        // counts.
        for (; !checked; ++looks) {
            during.merge(penmar::testing::descriptors_added(before, penmar::testing::inheritable_descriptors(::getpid())));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    const auto offered = check_for_update(settings());
    checked = true;
    // Joined before the first assertion: a failed ASSERT returns from the test, and destroying a
    // thread that is still joinable ends the process.
    watcher.join();
    ASSERT_TRUE(offered) << offered.error();
    ASSERT_TRUE(*offered);
    EXPECT_GT(looks, 5) << "the answer came too fast to look while it was under way";
    EXPECT_EQ(during, penmar::testing::Descriptors{});
}

TEST_F(UpdaterTest, EveryFailureLeavesTheInstalledProgramAsItWas) {
    // The same length with the last byte changed from '#' to '!', so the signature is the one
    // thing that can tell the two apart.
    write_whole_file(*kit / "tampered", package.substr(0, package.size() - 1) + "!");
    const std::string other_signature = sign(other, "version:0.2.0 file:penmar-studio");
    std::string altered = penmar::testing::minisign_signature(trusted, *kit / "package", "version:0.2.0 file:penmar-studio");
    // Changes the comment's text and leaves both signatures as they were. The new version also
    // differs from the offered 0.2.0, yet the error expected below is about the comment's
    // signature, so that is checked before the comment is compared with the offer.
    altered.replace(altered.find("version:0.2.0"), 13, "version:9.9.9");
    ::chmod((*kit / "tampered").c_str(), 0644);

    struct Case {
        const char* what;
        std::string package_file;
        std::string signature_text;
        int status;
        std::string error;
    };
    const Case cases[] = {
        {"tampered package", (*kit / "tampered").string(), signature, 200, "the package's signature does not match"},
        {"another key", (*kit / "package").string(), other_signature, 200,
         "the package was signed with another key than the program trusts"},
        {"altered trusted comment", (*kit / "package").string(), penmar::testing::base64(altered), 200,
         "the signature's trusted comment does not match"},
        {"not a signature", (*kit / "package").string(), penmar::testing::base64("hello"), 200,
         "the package's signature is not a minisign signature"},
        {"package missing", (*kit / "package").string(), signature, 404,
         "the package download answered with status 404"},
    };
    for (const auto& item : cases) {
        offer("0.2.0", item.package_file, item.signature_text, false, item.status);
        auto offered = check_for_update(settings());
        // The check passes in each case, even for a text that is no signature: verification
        // belongs to download_and_install.
        ASSERT_TRUE(offered && *offered) << item.what;
        // An empty listener is allowed; progress is then reported to no one.
        const auto installed = download_and_install(settings(), **offered, {});
        ASSERT_FALSE(installed) << item.what;
        EXPECT_EQ(installed.error(), item.error) << item.what;
        expect_untouched();
    }
}

// The trusted comment is signed with the package, so an old package cannot be offered under a
// newer version, nor one package under another's name: it is refused before anything is downloaded.
TEST_F(UpdaterTest, InstallsOnlyAPackageSignedForTheOfferedVersionAndFileName) {
    // These comments are properly signed with the trusted key, so only their text can be the
    // reason for refusal. The comparison is exact: another order of the parts or one blank at the
    // end is enough.
    const std::pair<const char*, std::string> refused[] = {
        {"an older release offered as newer", "version:0.1.5 file:penmar-studio"},
        {"another file", "version:0.2.0 file:penmar-studio-beta"},
        {"a version that only begins the same", "version:0.2.0-rc.1 file:penmar-studio"},
        {"the parts in another order", "file:penmar-studio version:0.2.0"},
        {"a blank more", "version:0.2.0 file:penmar-studio "},
        {"minisign's own comment", "timestamp:1767225600\tfile:penmar-studio\thashed"},
        {"no comment", ""},
    };
    for (const auto& [what, comment] : refused) {
        offer("0.2.0", (*kit / "package").string(), sign(trusted, comment));
        auto offered = check_for_update(settings());
        ASSERT_TRUE(offered && *offered) << what;
        // Forgets the check's request, so an empty log below proves that the package was not asked
        // for.
        server->clear_requests();
        const auto installed = download_and_install(settings(), **offered, {});
        ASSERT_FALSE(installed) << what;
        EXPECT_EQ(installed.error(), "the package's signature names another version or file than the update offers")
            << what;
        EXPECT_TRUE(server->requests().empty()) << what << ": nothing is downloaded";
        expect_untouched();
    }

    // The file name is the last segment of the url's path, whatever query or fragment follows it.
    EXPECT_EQ(update_package_file_name("https://u.example/a/penmar-studio?edition=1#top"), "penmar-studio");
    EXPECT_EQ(update_package_file_name("https://u.example/a/penmar-studio-0.2.0"), "penmar-studio-0.2.0");
    // A path that ends in a slash, or no path at all, gives an empty name and not the host or the
    // folder.
    EXPECT_EQ(update_package_file_name("https://u.example/a/"), "");
    EXPECT_EQ(update_package_file_name("https://u.example"), "");
    EXPECT_EQ(update_trusted_comment("0.2.0", "penmar-studio-0.2.0"), "version:0.2.0 file:penmar-studio-0.2.0");
}

// Downloads that would never end or never fit. A connection that keeps sending a few bytes never
// stalls, so only a limit on the whole download ends it. A package announced as larger than an
// update can be is refused from its headers: not a byte is written, however much the server would
// send. One announced at the limit itself downloads (and here ends at the time limit, since the
// server sends less and holds the connection open).
TEST_F(UpdaterTest, DownloadsEndAtTheTimeLimitAndAtAnAnnouncedLengthOverTheSizeLimit) {
    const std::string too_large = "the package is larger than an update can be";
    const std::string too_long = "the package download took too long and was stopped";
    struct Case {
        const char* what;
        ordered_json trickle, announce;
        std::string error;
        std::uint64_t written;
    };
    // The last number is how many bytes the listener must see. The trickle delivers 100 at once
    // and the next 100 after 20 seconds, well past the 2-second limit set below. One byte over the
    // limit gives 0, while exactly the limit lets all 300035 bytes through before time runs out.
    const Case cases[] = {
        {"a trickle", {{"bytes", 100}, {"everyMs", 20000}}, nullptr, too_long, 100},
        {"one byte over the limit", nullptr, update_package_limit_bytes + 1, too_large, 0},
        {"ten tebibytes", nullptr, 10ull << 40, too_large, 0},
        {"at the limit", nullptr, update_package_limit_bytes, too_long, package.size()},
    };
    for (const auto& item : cases) {
        offer("0.2.0", (*kit / "package").string(), signature, false, 200, item.trickle, item.announce);
        auto offered = check_for_update(settings());
        ASSERT_TRUE(offered && *offered) << item.what;
        auto limited = settings();
        // Set on a copy used for the install alone, so the test takes seconds and the check keeps
        // its usual limits.
        limited.download_limit = std::chrono::seconds(2);
        std::uint64_t written = 0;
        DownloadListener listener;
        listener.progress = [&](std::uint64_t chunk) { written += chunk; };
        const auto installed = download_and_install(limited, **offered, listener);
        ASSERT_FALSE(installed) << item.what;
        EXPECT_EQ(installed.error(), item.error) << item.what;
        EXPECT_EQ(written, item.written) << item.what;
        expect_untouched();
    }
}

TEST_F(UpdaterTest, TheNextStartRemovesWhatAKilledDownloadLeftBehind) {
    // The pattern is a dot, the program's name, ".update-" and exactly six letters or digits. The
    // second name is the unfilled template, which fits as well because X is a letter.
    const std::vector<std::string> leftovers{".penmar-studio.update-a1B2c3", ".penmar-studio.update-XXXXXX"};
    // Each name misses the pattern in one way: five or seven characters, a symbol among the six,
    // something after them, no leading dot, another program's name, or "updates" for "update". The
    // last is an unrelated file.
    const std::vector<std::string> kept{
        ".penmar-studio.update-a1B2c",   ".penmar-studio.update-a1B2c3d", ".penmar-studio.update-a1B2c!",
        ".penmar-studio.update-a1B2c3~", "penmar-studio.update-a1B2c3",   ".other.update-a1B2c3",
        ".penmar-studio.updates-a1B2c3", "notes.txt"};
    for (const auto& name : leftovers) write_whole_file(install_folder / name, "partial package");
    for (const auto& name : kept) write_whole_file(install_folder / name, "keep");
    // The name fits the pattern, but it is a folder, so it has to stay.
    fs::create_directory(install_folder / ".penmar-studio.update-d1r3ct");
    // A download is always a plain file; a link of that name is not one.
    fs::create_symlink(install_folder / "notes.txt", install_folder / ".penmar-studio.update-l1nk00");

    UpdaterFacility facility(settings());
    penmar::testing::FakeShell shell;
    // The clean-up happens during set-up; no check or download is needed to start it.
    ASSERT_TRUE(facility.setup(shell));

    for (const auto& name : leftovers) EXPECT_FALSE(fs::exists(install_folder / name)) << name;
    // is_symlink looks at the link itself. That notes.txt still reads "keep" below shows that the
    // link was not followed to its target either.
    EXPECT_TRUE(fs::is_symlink(install_folder / ".penmar-studio.update-l1nk00"));
    for (const auto& name : kept) EXPECT_EQ(read_whole_file(install_folder / name), "keep") << name;
    EXPECT_TRUE(fs::is_directory(install_folder / ".penmar-studio.update-d1r3ct"));
    EXPECT_EQ(read_whole_file(install_folder / "penmar-studio"), installed_program);
}

// Root may write into any folder, so the test takes the part of an ordinary user for the call.
class AsOrdinaryUser {
public:
    AsOrdinaryUser() : was_root_(::geteuid() == 0) {
        // The saved user id stays 0, which is what lets the destructor switch back. Without root
        // at the start nothing is changed, as the user is an ordinary one already.
        if (was_root_ && ::setresuid(65534, 65534, 0) != 0) throw std::runtime_error("cannot become nobody");
    }
    ~AsOrdinaryUser() {
        // A destructor cannot report the failure by throwing, and going on as the wrong user would
        // distort the tests that follow, so the process stops.
        if (was_root_ && ::setresuid(0, 0, 0) != 0) std::abort();
    }

private:
    bool was_root_;
};

TEST_F(UpdaterTest, AProgramFolderThatIsNotWritableIsRefusedBeforeAnyDownload) {
    offer("0.2.0", (*kit / "package").string(), signature);
    // The offer is fetched while the folder is still writable and the user unchanged, so only the
    // install runs under the restriction.
    auto offered = check_for_update(settings());
    ASSERT_TRUE(offered && *offered);
    server->clear_requests();
    ::chmod(install_folder.c_str(), 0555);
    // Declared outside the block so that the result outlives it. The block ends the switch of user
    // before the folder's mode is restored and before an assertion can leave the test.
    std::expected<void, std::string> installed;
    {
        AsOrdinaryUser ordinary;
        installed = download_and_install(settings(), **offered, {});
    }
    ::chmod(install_folder.c_str(), 0755);
    ASSERT_FALSE(installed);
    // The system's reason is part of the message; 13 is EACCES on Linux.
    EXPECT_EQ(installed.error(), "the program's folder is not writable: Permission denied (os error 13)");
    EXPECT_TRUE(server->requests().empty());
    expect_untouched();
}

TEST_F(UpdaterTest, DownloadAndInstallNeedsAnOfferedUpdate) {
    UpdaterFacility facility(settings());
    penmar::testing::FakeShell shell;
    ASSERT_TRUE(facility.setup(shell));
    // This facility has made no check, so it has handed out no id and 41 cannot name an offer.
    EXPECT_EQ(call_facility(facility, "download_and_install", {{"rid", 41u}, {"onEvent", 1u}}).answer.error(),
              "no update with resource id 41");
    // A missing argument is told apart from an unknown id: the message names the key and the
    // command.
    EXPECT_EQ(call_facility(facility, "download_and_install", {{"onEvent", 1u}}).answer.error(),
              "invalid args `rid` for command `download_and_install`: command download_and_install missing required key rid");
    expect_untouched();
}

}  // namespace
