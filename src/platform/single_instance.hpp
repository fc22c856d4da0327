// One running instance per identifier. The first start holds a lock file and listens on a Unix
// socket beside it, in the user's runtime folder; a later start finds the lock held, hands its
// working folder and arguments to the first over the socket, waits for the acknowledgement and
// ends. Only processes of the same user can reach the socket (a 0700 folder, and each peer's
// credentials are checked).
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

// The folder for the lock and the socket: $XDG_RUNTIME_DIR when it is an absolute folder of this
// user that nobody else may enter; otherwise /tmp/penmar-<uid>, created 0700 and checked likewise.
std::expected<std::filesystem::path, std::string> runtime_folder();

struct InstancePaths {
    std::filesystem::path lock;
    std::filesystem::path socket;
};
InstancePaths instance_paths(const std::filesystem::path& folder, std::string_view identifier);

// The first instance's end: holds the lock and serves the socket on the thread-default GLib main
// context, without ever blocking it. Hand-offs that arrive before the main loop runs wait for it.
class SingleInstanceListener {
public:
    using Receiver = std::function<void(HandOff)>;
    ~SingleInstanceListener();
    SingleInstanceListener(const SingleInstanceListener&) = delete;
    SingleInstanceListener& operator=(const SingleInstanceListener&) = delete;

    // Stops listening, removes the socket and releases the lock (before the process image is
    // replaced by a restart, or at exit). Safe to call twice.
    void release();

    struct State;
    explicit SingleInstanceListener(std::unique_ptr<State> state);

private:
    std::unique_ptr<State> state_;
};

struct FirstInstance {
    std::unique_ptr<SingleInstanceListener> listener;
};
struct HandedOff {};
struct Independent {
    std::string reason;
};
struct HandOffUnanswered {
    std::string reason;
};
using InstanceClaim = std::variant<FirstInstance, HandedOff, Independent, HandOffUnanswered>;

// Decides whether this start is the first of `identifier` (then listens, calling `receiver` on the
// main context with each hand-off), hands `message` to the running instance, or runs on its own
// (no usable runtime folder, or a running instance that cannot be reached).
InstanceClaim claim_single_instance(std::string_view identifier, const HandOff& message,
                                    SingleInstanceListener::Receiver receiver);

// This process's working folder, or "" when it cannot be determined or is not valid UTF-8.
std::string current_working_folder();

}  // namespace penmar::platform
