// What the page may send over the bridge, and who may send it. Kept free of GTK so every refusal
// can be tested without a display.
#pragma once

#include "lib/dispatch.hpp"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace penmar::platform {

// The page is served from a URL scheme of its own, never the deep-link scheme, under one fixed host,
// so its origin is the same in every run and its local storage is found again after a restart.
inline constexpr std::string_view page_scheme = "penmar-app";
inline constexpr std::string_view page_host = "localhost";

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

// The pattern of the pages that the program's own scripts (the bridge's token first) are added to.
// WebKit's patterns name no port, so the server's one is left to the main frame's rule: only the
// page's origin may be shown there.
std::string page_script_pattern(std::string_view server = development_server());

// True for the addresses a frame of the window may be navigated to: the page's own, and the web
// addresses an embedded frame uses (http, https, about, data, blob). Local files and other schemes
// are refused everywhere; the main frame is further held to the page's own origin.
bool may_load_in_frame(std::string_view url, std::string_view server = development_server());

// A fresh random token for this run: 64 hexadecimal digits.
std::string new_bridge_token();

// Compares in time that does not depend on where the texts differ.
bool same_token(std::string_view left, std::string_view right);

// One call posted by the page: {"id": N, "cmd": "name", "args": {...}, "token": "..."}.
struct BridgeMessage {
    std::uint64_t id = 0;
    std::string cmd;
    ArgumentRecord args;
};

// Reads a posted message as JSON text. Refuses (with a reason that never repeats the token) anything
// that is not exactly such a record, and any record whose token is not this run's.
std::expected<BridgeMessage, std::string> read_bridge_message(std::string_view json, std::string_view token);

// Facility calls are named "plugin:<facility>|<command>"; every other name is one of the program's commands.
bool is_facility_command(std::string_view cmd);

std::string facility_not_allowed_text(std::string_view cmd);

}  // namespace penmar::platform
