#include "platform/child_process.hpp"
#include "platform/single_instance.hpp"

#include <penmar/build_settings.hpp>

#include "lib/strict_json.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <thread>

namespace {

namespace fs = std::filesystem;
using penmar::ordered_json;
using penmar::platform::HandOff;
using penmar::platform::HandOffReader;
using penmar::testing::ChildOptions;
using penmar::testing::ChildProcess;
using State = HandOffReader::State;

const std::string probe = PENMAR_FACILITY_PROBE_PATH;
const std::string studio = PENMAR_STUDIO_PATH;

fs::path temporary_folder(const char* name) {
    std::string pattern = (fs::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

// --- The hand-off's wire format --------------------------------------------------------------------

TEST(HandOffFormat, CarriesEveryArgumentWhole) {
    const HandOff cases[] = {
        {"/home/writer", {"/usr/bin/penmar-studio"}},
        {"", {"penmar-studio", "penmar://auth?a=1|2", "", "two words", "ünïcødé ✓", "|", "trailing|"}},
        {"/tmp", {}},
    };
    for (const auto& hand_off : cases) {
        const std::string bytes = penmar::platform::encode_hand_off(hand_off);
        HandOffReader whole;
        ASSERT_EQ(whole.feed(bytes), State::complete);
        EXPECT_EQ(whole.hand_off(), hand_off);

        // Bytes arrive in any pieces.
        HandOffReader piecewise;
        for (std::size_t i = 0; i + 1 < bytes.size(); ++i) ASSERT_EQ(piecewise.feed(bytes.substr(i, 1)), State::reading);
        ASSERT_EQ(piecewise.feed(bytes.substr(bytes.size() - 1)), State::complete);
        EXPECT_EQ(piecewise.hand_off(), hand_off);
    }
}

TEST(HandOffFormat, ReplacesInvalidUtf8AndRefusesMalformedMessages) {
    HandOffReader reader;
    ASSERT_EQ(reader.feed(penmar::platform::encode_hand_off({"/tmp/\xff", {"a\xc3", "ok"}})), State::complete);
    EXPECT_EQ(reader.hand_off(), (HandOff{"/tmp/\xef\xbf\xbd", {"a\xef\xbf\xbd", "ok"}}));

    const std::string valid = penmar::platform::encode_hand_off({"/", {"x"}});
    const auto header = [](std::uint32_t length) {
        std::string bytes("PMH\x01", 4);
        for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>((length >> shift) & 0xff));
        return bytes;
    };
    const std::pair<const char*, std::string> malformed[] = {
        {"another magic", "GET / HTTP/1.1\r\n\r\n"},
        {"a first byte that is not the magic", "X"},
        {"an empty payload", header(0)},
        {"a length over the limit", header(penmar::platform::hand_off_limit_bytes + 1)},
        {"a payload without its final NUL", header(3) + "abc"},
        {"bytes after the message", valid + "more"},
    };
    for (const auto& [what, bytes] : malformed) {
        HandOffReader refused;
        EXPECT_EQ(refused.feed(bytes), State::invalid) << what;
        EXPECT_EQ(refused.feed(valid), State::invalid) << what << ": a refused connection stays refused";
    }
}

// --- The running instance's listener, in this process -----------------------------------------------

class ListenerTest : public ::testing::Test {
protected:
    void SetUp() override { data_home_ = temporary_folder("penmar-data"); }
    void TearDown() override { fs::remove_all(data_home_); }

    // Runs the main context until `future` is ready.
    template <typename T>
    T run_until(std::future<T>& future) {
        while (future.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
            g_main_context_iteration(nullptr, FALSE);
        return future.get();
    }

    fs::path data_home_;
};

// The address of the running instance's socket for `data_folder`, and its length.
std::pair<sockaddr_un, socklen_t> instance_address(const fs::path& data_folder) {
    const std::string name = penmar::platform::instance_socket_name(data_folder).value();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.data(), name.size());
    return {address, static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size())};
}

// A connection to the running instance's socket, or -1.
int connect_to_instance(const fs::path& data_folder) {
    const auto [address, length] = instance_address(data_folder);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) return fd;
    ::close(fd);
    return -1;
}

// Connects to the socket, sends `bytes` and returns what the listener answered before closing.
std::string talk_to(const fs::path& data_folder, const std::string& bytes) {
    const int fd = connect_to_instance(data_folder);
    if (fd < 0) return "no connection";
    (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    std::string answer;
    char buffer[16];
    for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<std::size_t>(got));
    ::close(fd);
    return answer;
}

TEST_F(ListenerTest, AnswersEveryHandOffAndDropsMalformedPeersWithoutStopping) {
    const fs::path data = data_home_ / "test.penmar.listener";
    std::vector<HandOff> received;
    auto claim = penmar::platform::claim_single_instance(data, {}, [&](HandOff hand_off) { received.push_back(std::move(hand_off)); });
    ASSERT_TRUE(std::holds_alternative<penmar::platform::FirstInstance>(claim));
    EXPECT_EQ(std::get<penmar::platform::FirstInstance>(claim).not_listening, "");
    // The data folder is made as the program makes its folders, and the instance leaves no file in it.
    struct stat info {};
    ASSERT_EQ(::stat(data.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(fs::is_empty(data));

    auto junk = std::async(std::launch::async, [&] { return talk_to(data, "not a hand-off at all"); });
    EXPECT_EQ(run_until(junk), "");
    auto oversized = std::async(std::launch::async, [&] { return talk_to(data, std::string("PMH\x01\xff\xff\xff\xff", 8)); });
    EXPECT_EQ(run_until(oversized), "");
    auto raw = std::async(std::launch::async, [&] {
        return talk_to(data, penmar::platform::encode_hand_off({"/w", {"a", "b|c"}}));
    });
    EXPECT_EQ(run_until(raw), std::string(1, '\x01'));

    // A later start on the same data folder hands over through the real client, also when it reaches
    // the folder by another path.
    const fs::path other_path = data_home_ / "another-name";
    fs::create_directory_symlink(data, other_path);
    const HandOff message{"/home/writer", {"penmar-studio", "penmar://auth?x=1"}};
    for (const auto& path : {data, other_path}) {
        auto second = std::async(std::launch::async, [&] { return penmar::platform::claim_single_instance(path, message, nullptr); });
        EXPECT_TRUE(std::holds_alternative<penmar::platform::HandedOff>(run_until(second))) << path;
    }
    EXPECT_EQ(received, (std::vector<HandOff>{{"/w", {"a", "b|c"}}, message, message}));

    // Ended: nobody answers any more, and the next start is the first.
    std::get<penmar::platform::FirstInstance>(claim).listener.reset();
    EXPECT_EQ(connect_to_instance(data), -1);
    auto next = penmar::platform::claim_single_instance(data, {}, nullptr);
    EXPECT_TRUE(std::holds_alternative<penmar::platform::FirstInstance>(next));
    EXPECT_TRUE(fs::is_empty(data));
}

// Peers that connect and send nothing, as many as the instance reads at once, do not keep a later
// start out: the instance takes its connection in place of the oldest.
TEST_F(ListenerTest, IdlePeersDoNotKeepALaterStartOut) {
    const fs::path data = data_home_ / "test.penmar.idle";
    std::vector<HandOff> received;
    auto claim = penmar::platform::claim_single_instance(data, {}, [&](HandOff hand_off) { received.push_back(std::move(hand_off)); });
    ASSERT_TRUE(std::holds_alternative<penmar::platform::FirstInstance>(claim));
    std::vector<int> idle;
    for (std::size_t i = 0; i < penmar::platform::hand_off_connection_limit; ++i) idle.push_back(connect_to_instance(data));
    ASSERT_EQ(std::count(idle.begin(), idle.end(), -1), 0);
    // The instance has taken every one of them before the start connects.
    for (int i = 0; i < 100; ++i) g_main_context_iteration(nullptr, FALSE);

    const HandOff message{"/home/writer", {"penmar-studio", "penmar://auth?x=1"}};
    auto later = std::async(std::launch::async, [&] { return penmar::platform::claim_single_instance(data, message, nullptr); });
    const auto claimed = run_until(later);
    EXPECT_TRUE(std::holds_alternative<penmar::platform::HandedOff>(claimed)) << claimed.index();
    EXPECT_EQ(received, std::vector<HandOff>{message});
    for (const int fd : idle) ::close(fd);
}

// An instance that holds the data folder but does not answer keeps it: a later start that gave it
// time to come up ends instead of running beside it.
TEST_F(ListenerTest, ADataFolderHeldByAnInstanceThatDoesNotListenIsNotSharedWithALaterStart) {
    const fs::path data = data_home_ / "test.penmar.silent";
    fs::create_directory(data);
    const int lock = ::open(data.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    const auto started = std::chrono::steady_clock::now();
    auto claim = penmar::platform::claim_single_instance(data, {}, nullptr);
    const auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(std::holds_alternative<penmar::platform::HandOffUnanswered>(claim)) << claim.index();
    EXPECT_EQ(std::get<penmar::platform::HandOffUnanswered>(claim).reason,
              "an instance holds the data folder but does not answer on its socket");
    EXPECT_GE(waited, penmar::platform::hand_off_connect_retry) << "it retried before giving up";
    ::close(lock);
}

// An instance can end while a later start waits for its answer: a start that found no display, or
// the program's image before a restart. Its connection closes unanswered, and the start that waited
// takes the lock it left, whether the instance had read the hand-off or not.
TEST_F(ListenerTest, AnInstanceThatEndsBeforeAnsweringLeavesTheLockToTheStartThatWaited) {
    const fs::path data = data_home_ / "test.penmar.ending";
    fs::create_directory(data);
    for (const bool reads_first : {false, true}) {
        SCOPED_TRACE(reads_first ? "the hand-off read, then closed" : "closed with the hand-off unread");
        const int lock = ::open(data.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_EQ(::flock(lock, LOCK_EX), 0);
        const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const auto [address, length] = instance_address(data);
        ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), length), 0);
        ASSERT_EQ(::listen(listening, 4), 0);

        auto ending = std::async(std::launch::async, [&] {
            if (reads_first) {
                const int peer = ::accept(listening, nullptr, nullptr);
                char buffer[256];
                (void)::recv(peer, buffer, sizeof buffer, 0);
                ::close(peer);
            } else {
                pollfd pending{listening, POLLIN, 0};
                (void)::poll(&pending, 1, -1);
            }
            ::close(listening);
            ::close(lock);
        });
        auto claim = penmar::platform::claim_single_instance(data, {"/w", {"penmar-studio"}}, nullptr);
        ending.get();
        ASSERT_TRUE(std::holds_alternative<penmar::platform::FirstInstance>(claim)) << "claim " << claim.index();
    }
}

// --- Real processes -------------------------------------------------------------------------------

class HandOffProcesses : public ::testing::Test {
protected:
    void SetUp() override {
        home_ = temporary_folder("penmar-home");
        runtime_ = private_folder("run");
        working_ = temporary_folder("penmar-cwd");
    }
    void TearDown() override {
        fs::remove_all(home_);
        fs::remove_all(working_);
    }

    // A folder of the test's home that only this user may enter.
    fs::path private_folder(const std::string& name) const {
        const fs::path folder = home_ / name;
        fs::create_directory(folder);
        ::chmod(folder.c_str(), 0700);
        return folder;
    }

    fs::path data_folder(const std::string& identifier) const { return home_ / "data" / identifier; }

    ChildOptions options() const {
        ChildOptions options;
        options.environment["XDG_DATA_HOME"] = (home_ / "data").string();
        options.environment["XDG_RUNTIME_DIR"] = runtime_.string();
        // A second start decides before any display is opened, so it needs none.
        options.environment["DISPLAY"] = std::nullopt;
        options.environment["WAYLAND_DISPLAY"] = std::nullopt;
        options.working_folder = working_.string();
        return options;
    }

    std::unique_ptr<ChildProcess> first_instance(const std::string& identifier, const std::string& claim = "first") {
        auto child = std::make_unique<ChildProcess>(std::vector<std::string>{probe, "first", identifier}, options());
        EXPECT_EQ(child->read_line().value_or("nothing"), ordered_json({{"claim", claim}}).dump());
        return child;
    }

    // The lines the first instance printed for one hand-off, up to its end.
    std::vector<ordered_json> handled(ChildProcess& first) {
        std::vector<ordered_json> lines;
        while (auto line = first.read_line()) {
            auto value = ordered_json::parse(*line);
            if (value.contains("handled")) return lines;
            lines.push_back(std::move(value));
        }
        ADD_FAILURE() << "the first instance did not report a hand-off";
        return lines;
    }

    fs::path home_;
    fs::path runtime_;
    fs::path working_;
};

TEST_F(HandOffProcesses, ASecondStartOfTheProgramHandsOverWithoutADisplayAndEnds) {
    const std::string identifier = penmar::build_settings::identifier;
    auto first = first_instance(identifier);
    const std::string auth = "penmar://auth?access_token=a.b&refresh_token=c%2Bd";
    const std::vector<std::pair<std::vector<std::string>, ordered_json>> cases = {
        {{}, nullptr},
        {{auth}, {auth}},
        {{"penmar://one", "--flag", "penmar://two", "penmar://one"}, {"penmar://one", "penmar://two", "penmar://one"}},
        {{"PENMAR://x"}, nullptr},
        {{"penmar://"}, {"penmar://"}},
        {{"penmar://a|b", "x|y"}, {"penmar://a|b"}},
    };
    for (const auto& [arguments, links] : cases) {
        std::vector<std::string> command{studio};
        command.insert(command.end(), arguments.begin(), arguments.end());
        ChildProcess second(command, options());
        EXPECT_EQ(second.wait(), 0) << second.errors();
        EXPECT_EQ(second.errors(), "");

        const auto lines = handled(*first);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0]["working_folder"], working_.string());
        EXPECT_EQ(lines[0]["arguments"], ordered_json(command));
        EXPECT_EQ(lines[1], ordered_json({{"focus", true}}));
        if (links.is_null()) {
            EXPECT_EQ(lines.size(), 2u) << "nothing is emitted without links";
        } else {
            ASSERT_EQ(lines.size(), 3u);
            EXPECT_EQ(lines[2], ordered_json({{"emit", "deep-link://new-url"}, {"payload", links}}));
        }
    }
}

// The words of a process's command line as every local user reads them in /proc/<pid>/cmdline
// (empty ones left out).
std::vector<std::string> command_line_of(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::vector<std::string> words;
    for (std::string word; std::getline(in, word, '\0');)
        if (!word.empty()) words.push_back(word);
    return words;
}

// A sign-in link carries the hosted service's tokens: a second start clears it from its command
// line once read, while it waits for the running instance (held stopped here), and still hands it
// over whole.
TEST_F(HandOffProcesses, ASecondStartClearsItsCommandLineAndStillHandsTheLinkOver) {
    auto first = first_instance(penmar::build_settings::identifier);
    const std::string auth = "penmar://auth?access_token=secret.token&refresh_token=r1";
    first->kill(SIGSTOP);
    ChildProcess second({studio, auth}, options());
    std::vector<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        seen = command_line_of(second.pid());
        if (seen == std::vector<std::string>{studio}) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(seen, std::vector<std::string>{studio}) << "the link stays readable in /proc";
    first->kill(SIGCONT);

    EXPECT_EQ(second.wait(), 0) << second.errors();
    const auto lines = handled(*first);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0]["arguments"], ordered_json({studio, auth}));
    EXPECT_EQ(lines[2], ordered_json({{"emit", "deep-link://new-url"}, {"payload", {auth}}}));
}

// The instance is one per data folder, whatever session a start comes from: one that sees another
// runtime folder, none, or one whose path is too long for a socket's address hands over all the same.
TEST_F(HandOffProcesses, ALaterStartHandsOverWhateverRuntimeFolderItSees) {
    auto first = first_instance(penmar::build_settings::identifier);
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"another", private_folder("other-run").string()},
        {"none", std::nullopt},
        {"long", private_folder(std::string(120, 'r')).string()},
    };
    for (const auto& [what, runtime] : cases) {
        SCOPED_TRACE(what);
        ChildOptions seen = options();
        seen.environment["XDG_RUNTIME_DIR"] = runtime;
        const std::vector<std::string> command{studio, "penmar://auth?runtime=" + what};
        ChildProcess second(command, seen);
        EXPECT_EQ(second.wait(), 0) << second.errors();
        EXPECT_EQ(second.errors(), "");
        const auto lines = handled(*first);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0]["arguments"], ordered_json(command));
    }
}

TEST_F(HandOffProcesses, IdentifiersAreIndependentAndAKilledInstanceIsReplaced) {
    auto one = first_instance("test.penmar.one");
    auto two = first_instance("test.penmar.two");
    {
        ChildProcess second({probe, "first", "test.penmar.two"}, options());
        EXPECT_EQ(second.read_line().value_or(""), R"({"claim":"handed-off"})");
        EXPECT_EQ(second.wait(), 0);
        EXPECT_EQ(handled(*two).at(0)["arguments"], ordered_json({probe, "first", "test.penmar.two"}));
    }

    // A first instance that was killed leaves nothing behind; the next start takes its place.
    one->kill(SIGKILL);
    ASSERT_TRUE(one->wait().has_value());
    EXPECT_TRUE(fs::is_empty(data_folder("test.penmar.one")));
    auto replacement = first_instance("test.penmar.one");
    ChildProcess second({probe, "first", "test.penmar.one"}, options());
    EXPECT_EQ(second.read_line().value_or(""), R"({"claim":"handed-off"})");
    EXPECT_EQ(handled(*replacement).size(), 2u);

    // So does one that ends normally.
    replacement->kill(SIGTERM);
    EXPECT_EQ(replacement->wait(), 0);
    auto next = first_instance("test.penmar.one");
    EXPECT_TRUE(fs::is_empty(data_folder("test.penmar.one")));
}

// The program started again gets what the program got when the system started it: no descriptor
// above standard error and the open-file limit the system gave it, not the one it raised. The probe
// holds a descriptor without close-on-exec before it restarts, as WebKit and GLib do in the program.
// The restart marks it close-on-exec; where the system cannot mark every descriptor at once (Linux
// before 5.11), or where another thread opens one between the marking and the exec, it passes the
// exec, and the new image, told by the restart's mark, closes it first thing.
TEST_F(HandOffProcesses, ARestartReleasesTheInstanceAndStartsAsTheSystemStartedTheProgram) {
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_max <= 1024) GTEST_SKIP() << "the open-file limit cannot be raised above 1,024 here";
    for (const bool marked : {true, false}) {
        SCOPED_TRACE(marked ? "descriptors marked close-on-exec" : "descriptors that cannot be marked");
        std::vector<std::string> command{"prlimit", "--nofile=1024:" + std::to_string(limit.rlim_max), "--", probe,
                                         "restart", "test.penmar.restart"};
        if (!marked) command.push_back("unmarked");
        ChildProcess restarting(command, options());
        EXPECT_EQ(restarting.read_line().value_or(""), R"({"claim":"first"})");
        // The same process, now the program started again: it is the first instance once more.
        const auto restarted = ordered_json::parse(restarting.read_line().value_or("null"));
        ASSERT_TRUE(restarted.is_object()) << restarting.errors();
        EXPECT_EQ(restarted["restarted"], "first");
        EXPECT_EQ(restarted["arguments"], ordered_json({probe}));
        EXPECT_EQ(restarted["started_with"]["limit"], 1024);
        const auto& passed = restarted["started_with"]["descriptors"];
        if (marked) EXPECT_EQ(passed, ordered_json::array());
        else EXPECT_TRUE(std::ranges::any_of(passed, [](const auto& fd) { return fd.template get<std::string>().ends_with(" /dev/null"); }))
            << "the probe's descriptor passed the exec: " << passed.dump();
        EXPECT_EQ(restarted["kept"], ordered_json::array());
        EXPECT_EQ(restarting.wait(), 0) << restarting.errors();
    }
}

}  // namespace
