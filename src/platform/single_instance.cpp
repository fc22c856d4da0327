#include "platform/single_instance.hpp"

#include "lib/files.hpp"

#include <glib-unix.h>
#include <glib.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <list>
#include <thread>
#include <utility>

namespace penmar::platform {
namespace {

constexpr std::string_view hand_off_magic{"PMH\x01", 4};
constexpr std::size_t hand_off_header_bytes = hand_off_magic.size() + 4;
constexpr char hand_off_read = 1;  // the receiver has read the whole hand-off
constexpr char hand_off_go = 2;    // the sender still waits: act on it

std::string valid_utf8(std::string_view bytes) {
    gchar* valid = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
    std::string text(valid);
    g_free(valid);
    return text;
}

class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~FileDescriptor() { reset(); }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// The address of the instance's socket in the data folder, reached through this process's
// descriptor of the folder: its path is short whatever the folder's own path.
struct SocketAddress {
    sockaddr_un address{};
    socklen_t length = 0;
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&address); }
};

SocketAddress socket_address(int folder) {
    SocketAddress result;
    result.address.sun_family = AF_UNIX;
    const std::string path = (descriptor_path(folder) / instance_socket_name).string();
    const std::size_t length = path.copy(result.address.sun_path, sizeof result.address.sun_path - 1);
    result.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length + 1);
    return result;
}

bool peer_is_this_user(int fd) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 && credentials.uid == ::getuid();
}

bool wait_for(int fd, short events, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
}

// Connects to a running instance's socket without waiting past `deadline`; an empty descriptor when
// nobody of this user listens there or the instance queues as many connections as it takes (a
// stopped instance, or one whose main loop is held), which a blocking connect would wait on for ever.
FileDescriptor connect_to(const SocketAddress& address, std::chrono::steady_clock::time_point deadline) {
    FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) return {};
    if (::connect(fd.get(), address.get(), address.length) != 0) {
        if (errno != EINPROGRESS || !wait_for(fd.get(), POLLOUT, deadline)) return {};
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) return {};
    }
    if (!peer_is_this_user(fd.get())) return {};
    return fd;
}

// Why a hand-off was not acknowledged: the instance closed the connection (it ended meanwhile), or
// it kept the connection and did not answer.
struct HandOffFailure {
    bool closed;
    std::string reason;
};

// Sends the hand-off, waits for the instance to have read it and tells it to act, all before
// `deadline`. Past it the connection closes untold, and the instance drops what it read.
std::expected<void, HandOffFailure> send_hand_off(int fd, const std::string& bytes,
                                                  std::chrono::steady_clock::time_point deadline) {
    for (std::size_t sent = 0; sent < bytes.size();) {
        if (!wait_for(fd, POLLOUT, deadline)) return std::unexpected(HandOffFailure{false, "the running instance does not read"});
        const ssize_t done = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (done < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return std::unexpected(HandOffFailure{true, "the running instance closed the connection"});
        }
        sent += static_cast<std::size_t>(done);
    }
    char answer = 0;
    for (;;) {
        if (!wait_for(fd, POLLIN, deadline))
            return std::unexpected(HandOffFailure{false, "the running instance did not answer in time"});
        const ssize_t got = ::recv(fd, &answer, 1, MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got != 1 || answer != hand_off_read)
            return std::unexpected(HandOffFailure{got <= 0, "the running instance did not accept the hand-off"});
        break;
    }
    if (std::chrono::steady_clock::now() >= deadline)
        return std::unexpected(HandOffFailure{false, "the running instance did not answer in time"});
    // Once this byte is sent the instance acts on the hand-off, whenever it reads it: the start has
    // handed over. One byte into the socket the instance has emptied cannot block.
    if (::send(fd, &hand_off_go, 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1)
        return std::unexpected(HandOffFailure{true, "the running instance closed the connection"});
    return {};
}

}  // namespace

std::string encode_hand_off(const HandOff& hand_off) {
    std::string payload = hand_off.working_folder;
    payload.push_back('\0');
    for (const auto& argument : hand_off.arguments) {
        payload += argument;
        payload.push_back('\0');
    }
    const auto length = static_cast<std::uint32_t>(payload.size());
    std::string bytes(hand_off_magic);
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>((length >> shift) & 0xff));
    return bytes + payload;
}

HandOffReader::State HandOffReader::feed(std::string_view bytes) {
    if (state_ != State::reading) return state_;
    buffer_.append(bytes);
    const std::size_t header = hand_off_header_bytes;
    if (buffer_.size() < header) {
        if (!std::string_view(hand_off_magic).starts_with(std::string_view(buffer_).substr(0, std::min(buffer_.size(), hand_off_magic.size()))))
            state_ = State::invalid;
        return state_;
    }
    if (!buffer_.starts_with(hand_off_magic)) return state_ = State::invalid;
    std::uint32_t length = 0;
    for (std::size_t i = hand_off_magic.size(); i < header; ++i)
        length = (length << 8) | static_cast<unsigned char>(buffer_[i]);
    if (length == 0 || length > hand_off_limit_bytes) return state_ = State::invalid;
    if (buffer_.size() < header + length) return state_;
    if (buffer_.size() > header + length || buffer_.back() != '\0') return state_ = State::invalid;

    std::vector<std::string> fields;
    std::string_view payload = std::string_view(buffer_).substr(header, length - 1);
    for (;;) {
        const auto end = payload.find('\0');
        fields.push_back(valid_utf8(payload.substr(0, end)));
        if (end == std::string_view::npos) break;
        payload.remove_prefix(end + 1);
    }
    hand_off_.working_folder = std::move(fields.front());
    hand_off_.arguments.assign(std::make_move_iterator(fields.begin() + 1), std::make_move_iterator(fields.end()));
    buffer_.clear();
    return state_ = State::complete;
}

struct SingleInstanceListener::State {
    struct Connection {
        FileDescriptor fd;
        HandOffReader reader;
        bool read_whole = false;  // the hand-off is read and its sender told so; it waits for the go
        guint watch = 0;
        guint timer = 0;
        State* owner = nullptr;
    };

    FileDescriptor lock;  // the data folder, locked
    FileDescriptor socket;  // bound to its file in the data folder
    guint accept_watch = 0;
    Receiver receiver;
    std::list<Connection> connections;

    void close_connection(Connection* connection) {
        if (connection->watch) g_source_remove(connection->watch);
        if (connection->timer) g_source_remove(connection->timer);
        connections.remove_if([&](const Connection& entry) { return &entry == connection; });
    }

    static gboolean on_accept(gint, GIOCondition, gpointer data) {
        auto* state = static_cast<State*>(data);
        for (;;) {
            FileDescriptor peer(::accept4(state->socket.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
            if (!peer) break;
            if (!peer_is_this_user(peer.get())) continue;
            // A hand-off sends its whole message as soon as it connects, so the oldest connection
            // is the likeliest to be idle; a start whose connection closes unanswered tries again.
            if (state->connections.size() >= hand_off_connection_limit)
                state->close_connection(&state->connections.front());
            auto& connection = state->connections.emplace_back();
            connection.fd = std::move(peer);
            connection.owner = state;
            connection.watch = g_unix_fd_add(connection.fd.get(), static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                                             on_readable, &connection);
            connection.timer = g_timeout_add(static_cast<guint>(hand_off_receive_limit.count()), on_too_slow, &connection);
        }
        return G_SOURCE_CONTINUE;
    }

    static gboolean on_too_slow(gpointer data) {
        auto* connection = static_cast<Connection*>(data);
        connection->timer = 0;
        connection->owner->close_connection(connection);
        return G_SOURCE_REMOVE;
    }

    static gboolean on_readable(gint fd, GIOCondition, gpointer data) {
        auto* connection = static_cast<Connection*>(data);
        State* state = connection->owner;
        char buffer[64 * 1024];
        for (;;) {
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return G_SOURCE_CONTINUE;
            // Closed before the sender said to act (it gave up waiting, or ended), or failed: what
            // was read is dropped.
            if (got <= 0) break;
            if (connection->read_whole) {
                // The sender waited for the answer and still wants the hand-off acted on; a sender
                // that says anything more is not one of ours.
                if (got == 1 && buffer[0] == hand_off_go && state->receiver) {
                    HandOff hand_off = connection->reader.hand_off();
                    state->receiver(std::move(hand_off));
                }
                break;
            }
            const auto read_state = connection->reader.feed(std::string_view(buffer, static_cast<std::size_t>(got)));
            if (read_state == HandOffReader::State::invalid) break;
            if (read_state == HandOffReader::State::complete) {
                // One byte into an empty socket buffer of a fresh connection cannot block. A sender
                // that gave up already is found closed at the next read.
                if (::send(fd, &hand_off_read, 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1) break;
                connection->read_whole = true;
            }
        }
        connection->watch = 0;
        state->close_connection(connection);
        return G_SOURCE_REMOVE;
    }
};

SingleInstanceListener::SingleInstanceListener(std::unique_ptr<State> state) : state_(std::move(state)) {}

SingleInstanceListener::~SingleInstanceListener() {
    while (!state_->connections.empty()) state_->close_connection(&state_->connections.front());
    if (state_->accept_watch) g_source_remove(state_->accept_watch);
    // The socket goes before the lock, so a start that takes the lock never reaches our socket; its
    // file is removed while the lock is held, when no other instance can have bound one there.
    if (state_->socket) (void)::unlinkat(state_->lock.get(), std::string(instance_socket_name).c_str(), 0);
    state_->socket.reset();
    state_->lock.reset();
}

int SingleInstanceListener::data_folder() const { return state_->lock.get(); }

namespace {

// Listens on the socket for hand-offs to the first instance, which holds `lock`.
FirstInstance listen_as_first(FileDescriptor lock, const SocketAddress& address, SingleInstanceListener::Receiver receiver) {
    auto state = std::make_unique<SingleInstanceListener::State>();
    state->lock = std::move(lock);
    state->receiver = std::move(receiver);
    FirstInstance first;
    // A socket's file left by an instance that crashed, or by the image before a restart: this
    // instance holds the lock, so nobody listens there any more.
    if (::unlinkat(state->lock.get(), std::string(instance_socket_name).c_str(), 0) != 0 && errno != ENOENT) {
        first.not_listening = "cannot remove the socket left behind: " + os_error_text(errno);
        first.listener = std::make_unique<SingleInstanceListener>(std::move(state));
        return first;
    }
    FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socket || ::bind(socket.get(), address.get(), address.length) != 0 ||
        ::listen(socket.get(), static_cast<int>(hand_off_connection_limit)) != 0) {
        first.not_listening = "cannot listen on the socket: " + os_error_text(errno);
    } else {
        state->socket = std::move(socket);
        state->accept_watch =
            g_unix_fd_add(state->socket.get(), G_IO_IN, SingleInstanceListener::State::on_accept, state.get());
    }
    first.listener = std::make_unique<SingleInstanceListener>(std::move(state));
    return first;
}

}  // namespace

InstanceClaim claim_single_instance(const std::filesystem::path& data_folder, const HandOff& message,
                                    SingleInstanceListener::Receiver receiver) {
    if (auto created = create_folders(data_folder); !created)
        return Independent{"cannot create the data folder: " + created.error()};
    FileDescriptor lock(::open(data_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!lock) return Independent{"cannot open the data folder: " + os_error_text(errno)};
    const SocketAddress address = socket_address(lock.get());
    const std::string bytes = encode_hand_off(message);

    const auto deadline = std::chrono::steady_clock::now() + hand_off_time_limit;
    int closed_hand_offs = 0;
    for (;;) {
        if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) return listen_as_first(std::move(lock), address, std::move(receiver));
        if (errno != EWOULDBLOCK) return Independent{"cannot lock the data folder: " + os_error_text(errno)};
        if (bytes.size() > hand_off_header_bytes + hand_off_limit_bytes)
            return HandOffUnanswered{"the command line is too long to hand over (more than " +
                                     std::to_string(hand_off_limit_bytes / 1024) + " KiB)"};
        // The running instance may hold the lock but not listen yet, or queue as many connections
        // as it takes; or it just ended, and the next round takes the lock. One that never answers
        // keeps the data folder all the same: this start does not run beside it.
        if (std::chrono::steady_clock::now() >= deadline)
            return HandOffUnanswered{"an instance holds the data folder but does not answer on its socket"};

        if (FileDescriptor peer = connect_to(address, deadline)) {
            auto sent = send_hand_off(peer.get(), bytes, deadline);
            if (sent) return HandedOff{};
            // An instance that closes the connection unanswered has usually ended (a start that
            // found no display, an image before its restart): the lock is free by the next round, or
            // a newer instance listens. One that runs on closes the oldest of its connections when
            // it holds too many; it is tried a few times more, a moment apart, within the same time.
            if (!sent.error().closed || ++closed_hand_offs > hand_off_closed_retries)
                return HandOffUnanswered{sent.error().reason};
        }
        std::this_thread::sleep_until(std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(50)));
    }
}

std::string current_working_folder() {
    std::string folder(4096, '\0');
    for (;;) {
        if (::getcwd(folder.data(), folder.size())) break;
        if (errno != ERANGE) return {};
        folder.resize(folder.size() * 2);
    }
    folder.resize(std::strlen(folder.c_str()));
    return g_utf8_validate(folder.data(), static_cast<gssize>(folder.size()), nullptr) ? folder : std::string();
}

}  // namespace penmar::platform
