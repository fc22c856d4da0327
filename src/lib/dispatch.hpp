// The program's command surface: the 30 named commands the page calls, run on worker threads.
#pragma once

#include "lib/out_of_memory.hpp"
#include "lib/strict_json.hpp"

#include <asio/awaitable.hpp>

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace penmar {

// A handler's answer: its JSON value, or the error text the writer is shown.
using CommandResult = std::expected<ordered_json, std::string>;

// The answer of a handler that waits on the vector database: a coroutine that suspends while a
// request is under way, so the wait holds no thread.
using AwaitedResult = asio::awaitable<CommandResult>;

// What goes back to the page: compact JSON text, or the error text.
using CommandAnswer = std::expected<std::string, std::string>;

// The argument record the page passed, as parsed (with its duplicate keys remembered).
struct ArgumentRecord {
    std::shared_ptr<const JsonDocument> document;
    std::string pointer;  // where the record sits inside `document`, "" for the root

    const ordered_json& value() const;
    static ArgumentRecord from_value(ordered_json value);
};

struct CommandCall {
    std::string name;
    ArgumentRecord args;
    // Called exactly once, on a worker thread (or on the caller's, when the command could not be
    // started for want of memory). Should it throw, it is called once more with `out_of_memory_text`.
    std::function<void(CommandAnswer)> answer;
};

// Starts the command on the worker threads and returns true, or returns false for a name that is
// not one of the 30 (the caller then answers `command_not_found_text`). Never runs a handler itself.
bool dispatch_command(CommandCall call);

std::string command_not_found_text(std::string_view name);

// Blocks until every started command has answered (used by the test host before it exits).
void wait_for_idle_commands();

// Waits at most `limit` for every started command to answer; false when some are still running.
bool wait_for_idle_commands_for(std::chrono::milliseconds limit);

// For the end of the program: gives the started commands up to `limit` to answer, then ends the
// vector-database requests still waiting for their server. Their commands end where they wait,
// without an answer, since nobody is left to read it, and their connections close. False when other
// commands (file work) are still running after that.
bool wind_down_commands(std::chrono::milliseconds limit);

}  // namespace penmar
