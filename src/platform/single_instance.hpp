// One running instance per data folder. The first start locks the data folder itself and listens
// on a Unix socket in that folder; a later start finds the lock held, hands its working folder and
// arguments to the first over the socket, waits for the acknowledgement and ends. Neither depends
// on the session a start comes from (its runtime folder, its environment but the data folder): both
// reach the socket through a descriptor of the folder they hold ("/proc/self/fd/<folder>/<name>"),
// a path short enough for a socket's address wherever the folder lies and whichever path leads to
// it. The data folder is the user's own and private, so no other user can take the socket's name
// before the instance binds it or reach it; each end still checks that the other runs as this user.
// The lock is the folder's own; the socket's file is removed when the instance ends, and one left
// by a crash is replaced by the next instance, which holds the lock when it does. Both are
// close-on-exec, so a restart gives them up only once the new image has replaced the old.
//
// Wire format of one hand-off, which cannot split or join arguments: the four bytes "PMH\x01",
// the payload's length as a 32-bit big-endian number, then the payload: the working folder and
// each argument (argument 0 first), each followed by one NUL byte. Linux arguments cannot hold a
// NUL, so every argument arrives exactly as it was given.
//
// The exchange: the receiver answers one byte, 1, once it has read the whole hand-off, and acts on
// it only when the sender then answers one byte, 2. The sender sends that byte only while its time
// for the whole hand-off lasts, and ends as handed over only once it has sent it; a sender that gave
// up closes the connection instead, and the receiver drops what it read. So a link is acted on once
// or not at all, and a start that reports a failure never has its link acted on later.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace penmar::platform {

struct HandOff {
    std::string working_folder;
    std::vector<std::string> arguments;  // argument 0 first

    bool operator==(const HandOff&) const = default;
};

// The largest payload. A start for a link carries the program's path, its working folder and the
// link, which one argument holds (Linux takes at most 128 KiB for one argument); twice that leaves
// room for a few more arguments, and reading the most it holds (as many empty arguments) keeps the
// running instance's main loop for tens of milliseconds, not seconds. A start whose command line is
// longer ends with an error.
inline constexpr std::uint32_t hand_off_limit_bytes = 256 * 1024;
// The time a start gives the whole hand-off: connecting (the instance may hold the lock but not
// listen yet, or hold as many connections as it queues), sending, and the acknowledgement.
inline constexpr std::chrono::milliseconds hand_off_time_limit{2000};
inline constexpr std::chrono::milliseconds hand_off_receive_limit{5000};  // a peer that sends too slowly is dropped
// Connections read at once; a new one beyond them takes the place of the oldest, so peers that
// connect and send nothing cannot keep a later start out.
inline constexpr std::size_t hand_off_connection_limit = 16;
inline constexpr int hand_off_closed_retries = 10;  // instances that ended before answering, at most

std::string encode_hand_off(const HandOff& hand_off);

// Reads one hand-off from the bytes of a connection as they arrive. Texts are decoded as UTF-8,
// invalid sequences replaced by U+FFFD.
class HandOffReader {
public:
    enum class State { reading, complete, invalid };
    State feed(std::string_view bytes);
    State state() const { return state_; }
    const HandOff& hand_off() const { return hand_off_; }

private:
    std::string buffer_;
    State state_ = State::reading;
    HandOff hand_off_;
};

// The name of the running instance's socket in the data folder.
inline constexpr std::string_view instance_socket_name = "instance.socket";

// The first instance's end: holds the lock and serves the socket on the thread-default GLib main
// context, without ever blocking it. Hand-offs that arrive before the main loop runs wait for it.
// Destroying it stops listening and releases the lock.
class SingleInstanceListener {
public:
    using Receiver = std::function<void(HandOff)>;
    ~SingleInstanceListener();
    SingleInstanceListener(const SingleInstanceListener&) = delete;
    SingleInstanceListener& operator=(const SingleInstanceListener&) = delete;

    // The data folder, open and locked, for as long as the listener.
    int data_folder() const;

    struct State;
    explicit SingleInstanceListener(std::unique_ptr<State> state);

private:
    std::unique_ptr<State> state_;
};

struct FirstInstance {
    std::unique_ptr<SingleInstanceListener> listener;
    // Why later starts cannot reach this instance, when its socket could not be made; it holds the
    // lock all the same, so they end instead of running beside it.
    std::string not_listening;
};
struct HandedOff {};
struct Independent {
    std::string reason;
};
struct HandOffUnanswered {
    std::string reason;
};
using InstanceClaim = std::variant<FirstInstance, HandedOff, Independent, HandOffUnanswered>;

// Decides whether this start is the first on `data_folder` (created when missing; then it listens,
// calling `receiver` on the main context with each hand-off), hands `message` to the running
// instance, finds one that does not take it within `hand_off_time_limit` (it holds the lock but
// does not answer, or does not acknowledge) or a message too long to hand over, or runs on its own
// because the folder cannot be locked at all.
InstanceClaim claim_single_instance(const std::filesystem::path& data_folder, const HandOff& message,
                                    SingleInstanceListener::Receiver receiver);

// This process's working folder, or "" when it cannot be determined or is not valid UTF-8.
std::string current_working_folder();

}  // namespace penmar::platform
