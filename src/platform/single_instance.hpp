// One running instance per data folder. The first start locks the data folder itself and listens
// on a Unix socket whose name is made from that folder's identity; a later start finds the lock
// held, hands its working folder and arguments to the first over the socket, waits for the
// acknowledgement and ends. Neither depends on the session a start comes from (its runtime folder,
// its environment but the data folder), and neither leaves a file behind: the lock is the folder's
// own, and the socket's name lies in the abstract namespace, gone with the last process holding it.
// Both are close-on-exec, so a restart gives them up only once the new image has replaced the old.
// Any local process can connect to an abstract name, so each end checks that the other runs as
// this user.
//
// Wire format of one hand-off, which cannot split or join arguments: the four bytes "PMH\x01",
// the payload's length as a 32-bit big-endian number, then the payload: the working folder and
// each argument (argument 0 first), each followed by one NUL byte. Linux arguments cannot hold a
// NUL, so every argument arrives exactly as it was given. The receiver answers one byte, 1, once
// it has handled the hand-off.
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

inline constexpr std::uint32_t hand_off_limit_bytes = 4 * 1024 * 1024;
inline constexpr std::chrono::milliseconds hand_off_connect_retry{2000};  // lock held, socket not answering
inline constexpr std::chrono::milliseconds hand_off_answer_limit{30000};  // waiting for the acknowledgement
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

// The socket's name in the abstract namespace (its first byte NUL) for the data folder, made from
// the user and the folder's device and inode, so every path that leads to the folder gives the same
// name.
std::expected<std::string, std::string> instance_socket_name(const std::filesystem::path& data_folder);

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
// instance, finds one that does not take it (it holds the lock but does not answer, or does not
// acknowledge), or runs on its own because the folder cannot be locked at all.
InstanceClaim claim_single_instance(const std::filesystem::path& data_folder, const HandOff& message,
                                    SingleInstanceListener::Receiver receiver);

// This process's working folder, or "" when it cannot be determined or is not valid UTF-8.
std::string current_working_folder();

}  // namespace penmar::platform
