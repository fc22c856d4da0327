// What the page may send over the bridge, and who may send it. Kept free of GTK so every refusal
// can be tested without a display.
#pragma once

#include "lib/dispatch.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace penmar::platform {

// The page is served from a URL scheme of its own, never the deep-link scheme, under one fixed host,
// so its origin is the same in every run and its local storage is found again after a restart.
inline constexpr std::string_view page_scheme = "penmar-app";
inline constexpr std::string_view page_host = "localhost";

// True when both texts are the same but for the case of their letters.
bool equal_ignoring_case(std::string_view left, std::string_view right);

// "penmar-app://localhost"
std::string page_origin();

// The absolute address of a page-relative one, e.g. "index.html" -> "penmar-app://localhost/index.html".
std::string page_url(std::string_view relative);

// A development build (never a release build) may load the page from the Vite development server
// on this machine instead, for hot reload: "http://127.0.0.1:1420/". Empty in every other build.
std::string_view development_server();

// Where window "main" loads the page: the development server's "/" when there is one, else the
// page-relative address in the page's origin.
std::string page_start_url(std::string_view relative, std::string_view server = development_server());

// True when `url` is an address inside the page's origin (same scheme, same host, no port or
// user), or, given a development server, inside the server's origin (same scheme, host and port).
bool is_page_origin(std::string_view url, std::string_view server = development_server());

// True when `url` is the page's own document: the address the window loads the page from, as
// `page_start_url` gives it, but for a fragment. Another address of the page's origin is another
// document even where it serves the same file ("/" or "/index.html?x" beside "/index.html"), and
// the main frame shows nothing else: neither the program's other files nor the page loaded afresh
// under another address.
bool is_page_document(std::string_view url, std::string_view page);

// The pattern of the pages that the program's own scripts (the bridge's token first) are added to.
// WebKit's patterns name no port, so the server's one is left to the main frame's rule: only the
// page's own document may be shown there.
std::string page_script_pattern(std::string_view server = development_server());

// True for the addresses a frame of the window may be navigated to: the page's own, and the web
// addresses an embedded frame uses (http, https, about, data, blob). Local files and other schemes
// are refused everywhere; the main frame is further held to the page's own origin.
bool may_load_in_frame(std::string_view url, std::string_view server = development_server());

// A fresh random token for this run: 64 hexadecimal digits.
std::string new_bridge_token();

// Compares in time that does not depend on where the texts differ.
bool same_token(std::string_view left, std::string_view right);

// The name of the bridge's script-message handler for a run's token: "penmar-<token>". A frame
// cannot list the names of the handlers, so only a page that holds the token can post at all, and a
// frame's messages, however large, never reach the program.
std::string bridge_handler_name(std::string_view token);

// One call posted by the page: {"id": N, "cmd": "name", "args": {...}, "token": "..."}.
struct BridgeMessage {
    std::uint64_t id = 0;
    std::string cmd;
    ArgumentRecord args;
};

// A posted value as the bridge reads it, member by member, so that nothing beyond the token and the
// id is read, copied or parsed from a message before its token has been checked.
class PostedValue {
public:
    virtual ~PostedValue() = default;
    // An object other than an array.
    virtual bool is_record() const = 0;
    // False when the member is absent or undefined.
    virtual bool has(std::string_view member) const = 0;
    // The member when it is a text.
    virtual std::optional<std::string> text(std::string_view member) const = 0;
    // The member when it is a number.
    virtual std::optional<double> number(std::string_view member) const = 0;
    // The member written as JSON text; nothing when it has no JSON form.
    virtual std::optional<std::string> json(std::string_view member) const = 0;
};

// Why a posted value was not taken as a call, and the error its caller is answered with when it
// carries this run's token and an id the page waits on.
struct BridgeRefusal {
    std::string reason;  // for the log; never holds the token
    std::optional<std::uint64_t> answer_to;
    std::string answer;
};

// Reads a posted call. Without this run's token, or without an id the page can wait on, the value is
// refused with a reason only. Otherwise the call always gets an answer: arguments that are absent
// read as an empty record, arguments that are not a record are left to the command (which names its
// first missing key, as the test host does), and a name that is not a text or arguments that are not
// JSON are answered with an error.
std::expected<BridgeMessage, BridgeRefusal> read_bridge_message(const PostedValue& posted, std::string_view token);

// Facility calls are named "plugin:<facility>|<command>"; every other name is one of the program's commands.
bool is_facility_command(std::string_view cmd);

std::string facility_not_allowed_text(std::string_view cmd);

}  // namespace penmar::platform
