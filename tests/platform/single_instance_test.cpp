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
#include <sys/wait.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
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

    // Runs the main context until `received` holds `count` hand-offs, or for 20 s at most: a start
    // has handed over once it told the instance to act, which the instance then does.
    void run_until_received(const std::vector<HandOff>& received, std::size_t count) {
        for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
             received.size() < count && std::chrono::steady_clock::now() < end;)
            g_main_context_iteration(nullptr, FALSE);
    }

    fs::path data_home_;
};

fs::path instance_socket(const fs::path& data_folder) { return data_folder / penmar::platform::instance_socket_name; }

// The address of the running instance's socket for `data_folder`, and its length.
std::pair<sockaddr_un, socklen_t> instance_address(const fs::path& data_folder) {
    const std::string path = instance_socket(data_folder).string();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) throw std::runtime_error("the test's folder has too long a path");
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return {address, static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1)};
}

// The files in a folder, by name.
std::vector<std::string> files_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::ranges::sort(names);
    return names;
}

const std::vector<std::string> only_the_socket{std::string(penmar::platform::instance_socket_name)};

// A connection to the running instance's socket, or -1.
int connect_to_instance(const fs::path& data_folder) {
    const auto [address, length] = instance_address(data_folder);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) return fd;
    ::close(fd);
    return -1;
}

// What a peer does once it has sent its bytes: it waits for the listener to say it read the whole
// hand-off and then tells it to go on, or says more than that, or closes; or it closes at once.
enum class Then { go, say_more, close, leave };

// Connects to the socket, sends `bytes`, does `then`, and returns what the listener answered before
// closing.
std::string talk_to(const fs::path& data_folder, const std::string& bytes, Then then = Then::go) {
    const int fd = connect_to_instance(data_folder);
    if (fd < 0) return "no connection";
    (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    std::string answer;
    if (then == Then::leave) {
        ::close(fd);
        return answer;
    }
    char buffer[16];
    for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
        answer.append(buffer, static_cast<std::size_t>(got));
        if (answer != "\x01") continue;
        if (then == Then::close) break;
        (void)::send(fd, then == Then::go ? "\x02" : "\x02more", then == Then::go ? 1 : 5, MSG_NOSIGNAL);
    }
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
    EXPECT_EQ(files_in(data), only_the_socket);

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
    run_until_received(received, 3);
    EXPECT_EQ(received, (std::vector<HandOff>{{"/w", {"a", "b|c"}}, message, message}));

    // Ended: nobody answers any more, the socket's file is gone, and the next start is the first.
    std::get<penmar::platform::FirstInstance>(claim).listener.reset();
    EXPECT_EQ(connect_to_instance(data), -1);
    EXPECT_TRUE(fs::is_empty(data));
    auto next = penmar::platform::claim_single_instance(data, {}, nullptr);
    EXPECT_TRUE(std::holds_alternative<penmar::platform::FirstInstance>(next));
    EXPECT_EQ(files_in(data), only_the_socket);
}

// The instance acts on a hand-off only when its sender, told that the whole of it was read, still
// wants it: one whose sender gave up waiting (its start has said it failed) is dropped.
TEST_F(ListenerTest, AHandOffIsActedOnOnlyWhenItsSenderStillWaitsForIt) {
    const fs::path data = data_home_ / "test.penmar.given-up";
    std::vector<HandOff> received;
    auto claim = penmar::platform::claim_single_instance(data, {}, [&](HandOff hand_off) { received.push_back(std::move(hand_off)); });
    ASSERT_TRUE(std::holds_alternative<penmar::platform::FirstInstance>(claim));
    const std::string message = penmar::platform::encode_hand_off({"/w", {"penmar-studio", "penmar://auth?t=1"}});

    const struct {
        const char* what;
        std::string bytes;
        Then then;
        std::string answer;
    } cases[] = {
        {"closed before the whole hand-off was sent", message.substr(0, message.size() - 1), Then::leave, ""},
        {"closed at once after sending it whole", message, Then::leave, ""},
        {"closed once told the hand-off was read", message, Then::close, "\x01"},
        {"said more than the go", message, Then::say_more, "\x01"},
    };
    for (const auto& test : cases) {
        auto peer = std::async(std::launch::async, [&] { return talk_to(data, test.bytes, test.then); });
        EXPECT_EQ(run_until(peer), test.answer) << test.what;
    }
    auto waiting = std::async(std::launch::async, [&] { return talk_to(data, message); });
    EXPECT_EQ(run_until(waiting), "\x01");
    // Whatever the instance still had to read of the others is read too.
    while (g_main_context_iteration(nullptr, FALSE)) {}
    EXPECT_EQ(received, (std::vector<HandOff>{{"/w", {"penmar-studio", "penmar://auth?t=1"}}}));
}

// A hand-off carries what a command line carries: the longest argument Linux passes (128 KiB with
// its NUL) arrives whole; one past the limit, which would hold the main loop while it is split into
// arguments, is refused unread.
TEST_F(ListenerTest, AHandOffCarriesTheLongestArgumentAndNoMoreThanItsLimit) {
    const fs::path data = data_home_ / "test.penmar.long";
    std::vector<HandOff> received;
    auto claim = penmar::platform::claim_single_instance(data, {}, [&](HandOff hand_off) { received.push_back(std::move(hand_off)); });
    ASSERT_TRUE(std::holds_alternative<penmar::platform::FirstInstance>(claim));
    const HandOff longest{std::string(4095, 'w'), {"/usr/bin/penmar-studio", "penmar://auth?t=" + std::string(128 * 1024 - 17, 'x')}};
    const HandOff over_the_limit{"", std::vector<std::string>(penmar::platform::hand_off_limit_bytes, "")};
    auto whole = std::async(std::launch::async, [&] { return talk_to(data, penmar::platform::encode_hand_off(longest)); });
    EXPECT_EQ(run_until(whole), "\x01");
    auto refused = std::async(std::launch::async, [&] { return talk_to(data, penmar::platform::encode_hand_off(over_the_limit)); });
    EXPECT_EQ(run_until(refused), "");
    EXPECT_EQ(received, std::vector<HandOff>{longest});

    // A start with a longer command line ends with its reason, and sends nothing.
    auto too_long = std::async(std::launch::async, [&] { return penmar::platform::claim_single_instance(data, over_the_limit, nullptr); });
    const auto claimed = run_until(too_long);
    ASSERT_TRUE(std::holds_alternative<penmar::platform::HandOffUnanswered>(claimed)) << claimed.index();
    EXPECT_EQ(std::get<penmar::platform::HandOffUnanswered>(claimed).reason,
              "the command line is too long to hand over (more than 256 KiB)");
    EXPECT_EQ(received.size(), 1u);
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
    run_until_received(received, 1);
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
    EXPECT_GE(waited, penmar::platform::hand_off_time_limit) << "it retried before giving up";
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

// --- Another user of the same machine ------------------------------------------------------------

// A process of another user (nobody), forked from the test, which must run as root to make one.
// `work` runs in it once it is that user and writes its report, single bytes, to the descriptor it
// is given; it makes only system calls, as a child forked from a process with threads may.
class AnotherUser {
public:
    explicit AnotherUser(const std::function<void(int report)>& work) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            ::close(ends[0]);
            if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)
                ::_exit(2);
            work(ends[1]);
            ::_exit(0);
        }
        ::close(ends[1]);
        report_ = ends[0];
    }
    ~AnotherUser() {
        end();
        ::close(report_);
    }
    AnotherUser(const AnotherUser&) = delete;
    AnotherUser& operator=(const AnotherUser&) = delete;

    // The next byte of its report, or '-' at its end or after 20 s.
    char next() {
        pollfd ready{report_, POLLIN, 0};
        char byte = '-';
        if (::poll(&ready, 1, 20000) == 1 && ::read(report_, &byte, 1) != 1) byte = '-';
        return byte;
    }
    // The rest of its report once it has ended (it is killed when it still runs).
    std::string rest() {
        end();
        std::string bytes;
        char buffer[64];
        for (ssize_t got; (got = ::read(report_, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<std::size_t>(got));
        return bytes;
    }

private:
    void end() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    pid_t pid_ = -1;
    int report_ = -1;
};

// For another user: listens on each address it can bind, reports how many as one digit, then
// accepts connections for ever, reporting 'R' for each that sent it anything.
void listen_first(const std::vector<std::pair<sockaddr_un, socklen_t>>& addresses, int report) {
    pollfd listening[8];
    nfds_t count = 0;
    for (const auto& [address, length] : addresses) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 && ::listen(fd, 16) == 0)
            listening[count++] = {fd, POLLIN, 0};
        else
            ::close(fd);
    }
    const char bound = static_cast<char>('0' + count);
    (void)::write(report, &bound, 1);
    for (;;) {
        if (::poll(listening, count, -1) <= 0) continue;
        for (nfds_t i = 0; i < count; ++i) {
            if (!(listening[i].revents & POLLIN)) continue;
            const int peer = ::accept(listening[i].fd, nullptr, nullptr);
            if (peer < 0) continue;
            char buffer[4096];
            if (::recv(peer, buffer, sizeof buffer, 0) > 0) (void)::write(report, "R", 1);
            ::close(peer);
        }
    }
}

// The abstract name the instance used to listen on for a data folder: made of the user and the
// folder's device and inode, which every local user reads in /proc/net/unix while it is bound.
std::pair<sockaddr_un, socklen_t> abstract_address_of(const fs::path& data_folder) {
    struct stat folder {};
    if (::stat(data_folder.c_str(), &folder) != 0) throw std::runtime_error("stat failed");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const int length = std::snprintf(address.sun_path, sizeof address.sun_path, "%cpenmar-instance-%x-%llx-%llx", '\0',
                                     ::getuid(), static_cast<unsigned long long>(folder.st_dev),
                                     static_cast<unsigned long long>(folder.st_ino));
    return {address, static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + static_cast<std::size_t>(length))};
}

class AnotherUserTest : public ListenerTest {
protected:
    void SetUp() override {
        ListenerTest::SetUp();
        if (::geteuid() != 0) GTEST_SKIP() << "only root can run a process as another user";
        // The test's home lets others in, as a home folder does; the data folder is the program's.
        ::chmod(data_home_.c_str(), 0755);
    }
};

// Another user who listens first on every name of the instance it can learn neither keeps the
// instance from listening nor receives a byte of a hand-off: the data folder is the user's own, and
// no name outside it is used.
TEST_F(AnotherUserTest, ListeningFirstNeitherBlocksNorReadsAHandOff) {
    const fs::path data = data_home_ / "test.penmar.taken";
    fs::create_directory(data);
    ::chmod(data.c_str(), 0700);
    // Made before the other user's process is, with this user's id.
    const std::vector<std::pair<sockaddr_un, socklen_t>> names{abstract_address_of(data), instance_address(data)};
    AnotherUser squatter([&](int report) { listen_first(names, report); });
    EXPECT_EQ(squatter.next(), '1') << "it takes the abstract name, and cannot make the socket in the data folder";

    std::vector<HandOff> received;
    auto claim = penmar::platform::claim_single_instance(data, {}, [&](HandOff hand_off) { received.push_back(std::move(hand_off)); });
    ASSERT_TRUE(std::holds_alternative<penmar::platform::FirstInstance>(claim));
    EXPECT_EQ(std::get<penmar::platform::FirstInstance>(claim).not_listening, "");
    const HandOff message{"/home/writer", {"penmar-studio", "penmar://auth?access_token=secret"}};
    auto later = std::async(std::launch::async, [&] { return penmar::platform::claim_single_instance(data, message, nullptr); });
    const auto claimed = run_until(later);
    EXPECT_TRUE(std::holds_alternative<penmar::platform::HandedOff>(claimed)) << claimed.index();
    run_until_received(received, 1);
    EXPECT_EQ(received, std::vector<HandOff>{message});
    EXPECT_EQ(squatter.rest(), "");
}

// The instance takes no hand-off from another user, even where the data folder and its socket were
// opened to everyone: it closes the connection without answering, and still takes this user's.
TEST_F(AnotherUserTest, AHandOffFromAnotherUserIsRefused) {
    const fs::path data = data_home_ / "test.penmar.intruded";
    std::vector<HandOff> received;
    auto claim = penmar::platform::claim_single_instance(data, {}, [&](HandOff hand_off) { received.push_back(std::move(hand_off)); });
    ASSERT_TRUE(std::holds_alternative<penmar::platform::FirstInstance>(claim));
    ::chmod(data.c_str(), 0777);
    ::chmod(instance_socket(data).c_str(), 0777);

    const auto address = instance_address(data);
    const std::string intrusion = penmar::platform::encode_hand_off({"/tmp", {"penmar-studio", "penmar://auth?from=another-user"}});
    auto intruder = std::async(std::launch::async, [&] {
        AnotherUser other([&](int report) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&address.first), address.second) != 0) return;
            (void)::write(report, "C", 1);
            (void)::send(fd, intrusion.data(), intrusion.size(), MSG_NOSIGNAL);
            char answer[16];
            for (ssize_t got; (got = ::recv(fd, answer, sizeof answer, 0)) > 0;) {
                (void)::write(report, answer, static_cast<std::size_t>(got));
                (void)::send(fd, "\x02", 1, MSG_NOSIGNAL);
            }
            (void)::write(report, "E", 1);
        });
        std::string report;
        for (char byte; (byte = other.next()) != '-' && byte != 'E';) report.push_back(byte);
        return report;
    });
    EXPECT_EQ(run_until(intruder), "C") << "connected, and closed unanswered";

    const HandOff message{"/home/writer", {"penmar-studio", "penmar://auth?x=1"}};
    auto later = std::async(std::launch::async, [&] { return penmar::platform::claim_single_instance(data, message, nullptr); });
    EXPECT_TRUE(std::holds_alternative<penmar::platform::HandedOff>(run_until(later)));
    run_until_received(received, 1);
    EXPECT_EQ(received, std::vector<HandOff>{message});
}

// A start hands nothing to a socket of another user's, even where one stands in the data folder
// (opened to everyone) while the instance that holds the lock does not listen yet: it ends as
// unanswered, and that user reads no byte of the hand-off.
TEST_F(AnotherUserTest, AStartSendsNothingToAnotherUsersSocket) {
    const fs::path data = data_home_ / "test.penmar.impostor";
    fs::create_directory(data);
    ::chmod(data.c_str(), 0777);
    const int lock = ::open(data.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    const std::vector<std::pair<sockaddr_un, socklen_t>> names{instance_address(data)};
    AnotherUser impostor([&](int report) { listen_first(names, report); });
    ASSERT_EQ(impostor.next(), '1');

    auto claim = penmar::platform::claim_single_instance(data, {"/home/writer", {"penmar-studio", "penmar://auth?access_token=secret"}}, nullptr);
    EXPECT_TRUE(std::holds_alternative<penmar::platform::HandOffUnanswered>(claim)) << claim.index();
    EXPECT_EQ(impostor.rest(), "");
    ::close(lock);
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

    // A first instance that was killed leaves no more than its socket's file behind; the next start
    // takes its place, and its socket's.
    one->kill(SIGKILL);
    ASSERT_TRUE(one->wait().has_value());
    EXPECT_EQ(files_in(data_folder("test.penmar.one")), only_the_socket);
    auto replacement = first_instance("test.penmar.one");
    ChildProcess second({probe, "first", "test.penmar.one"}, options());
    EXPECT_EQ(second.read_line().value_or(""), R"({"claim":"handed-off"})");
    EXPECT_EQ(handled(*replacement).size(), 2u);

    // So does one that ends normally, and it leaves nothing behind.
    replacement->kill(SIGTERM);
    EXPECT_EQ(replacement->wait(), 0);
    EXPECT_TRUE(fs::is_empty(data_folder("test.penmar.one")));
    auto next = first_instance("test.penmar.one");
    EXPECT_EQ(files_in(data_folder("test.penmar.one")), only_the_socket);
}

// Starts against an instance that does not answer (stopped here; a main loop that is held is the
// same to them) end with their reason, however many wait at once: more than the instance queues
// find its socket full and must not wait in connect for ever. None of their links is acted on
// when the instance runs again: each start said it failed.
TEST_F(HandOffProcesses, StartsAgainstAnInstanceThatDoesNotAnswerEndWithTheirReasonAndAreNeverActedOn) {
    auto first = first_instance(penmar::build_settings::identifier);
    first->kill(SIGSTOP);
    std::vector<std::unique_ptr<ChildProcess>> starts;
    for (std::size_t i = 0; i < penmar::platform::hand_off_connection_limit + 8; ++i)
        starts.push_back(std::make_unique<ChildProcess>(
            std::vector<std::string>{studio, "penmar://auth?given_up=" + std::to_string(i)}, options()));
    for (auto& start : starts) {
        EXPECT_EQ(start->wait(), 101) << start->errors();
        EXPECT_TRUE(start->errors().starts_with("error while running Penmar Studio: single-instance: another instance runs but "
                                                "did not take over this start: "))
            << start->errors();
    }
    first->kill(SIGCONT);

    // A start that waits for its answer is handed over; ended, the instance has acted on it alone.
    const std::vector<std::string> waiting{studio, "penmar://auth?waited=1"};
    ChildProcess later(waiting, options());
    EXPECT_EQ(later.wait(), 0) << later.errors();
    first->kill(SIGTERM);
    std::vector<ordered_json> acted_on;
    while (auto line = first->read_line()) {
        auto value = ordered_json::parse(*line);
        if (value.contains("arguments")) acted_on.push_back(value["arguments"]);
    }
    EXPECT_EQ(acted_on, std::vector<ordered_json>{ordered_json(waiting)});
}

// A restart whose exec fails (the program's file is gone) answers its error and keeps the lock and
// the socket: the process is still the running instance, and a later start hands over to it.
TEST_F(HandOffProcesses, ARestartThatFailsKeepsTheInstance) {
    const fs::path copy = home_ / "facility_probe";
    fs::copy_file(probe, copy);
    ChildProcess restarting({copy.string(), "failed-restart", "test.penmar.failed-restart"}, options());
    EXPECT_EQ(restarting.read_line().value_or(""), R"({"claim":"first"})");
    const auto answer = ordered_json::parse(restarting.read_line().value_or("null"));
    ASSERT_TRUE(answer.is_object()) << restarting.errors();
    EXPECT_TRUE(answer["restart"].get<std::string>().starts_with("the program could not be started again: No such file"))
        << answer.dump();

    ChildProcess later({probe, "first", "test.penmar.failed-restart"}, options());
    ASSERT_EQ(later.read_line().value_or(""), R"({"claim":"handed-off"})") << "the later start runs beside it";
    EXPECT_EQ(handled(restarting).at(0)["arguments"], ordered_json({probe, "first", "test.penmar.failed-restart"}));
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
