// How a command's handler is bound to its name and argument keys. The arguments are decoded in
// the order of the keys, before the handler runs; the first that fails refuses the call.
#pragma once

#include "lib/decode.hpp"
#include "lib/dispatch.hpp"

#include <array>
#include <optional>
#include <span>
#include <tuple>
#include <type_traits>
#include <utility>

namespace penmar {

// Which queue a command runs in. Commands that read or write a project's files run one at a time
// per project, in the order they arrived; commands that touch no project file (the vector-database
// commands and the plan prompt) run apart, on threads that never block: a database request is
// awaited, so however long the server takes, the other commands there still answer at once.
enum class CommandLane {
    project_files,  // keyed by the project id found in the arguments
    vector_database,
};

struct CommandSpec {
    std::string_view name;
    CommandLane lane;
    // Where the project id sits in the argument record ("projectId", "opts/project_id", ...); empty for none.
    std::string_view project_key_path;
    // Exactly one of the two is set: `run` for a handler that answers when it returns, `run_awaited`
    // for one that awaits the vector database (it lets go of `args` once they are decoded).
    CommandResult (*run)(const ArgumentRecord& args) = nullptr;
    AwaitedResult (*run_awaited)(ArgumentRecord& args) = nullptr;
};

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view description);

template <typename Handler>
struct HandlerArguments;

template <typename Result, typename... Args>
struct HandlerArguments<Result (*)(Args...)> {
    static_assert(std::is_same_v<Result, CommandResult> || std::is_same_v<Result, AwaitedResult>,
                  "a handler answers a CommandResult, or awaits one");
    using type = std::tuple<std::decay_t<Args>...>;
    static constexpr bool awaited = std::is_same_v<Result, AwaitedResult>;
    // An awaiting handler reads its arguments from the caller's frame: a copy made for a by-value
    // parameter would be a temporary of the co_await, which g++ 12 may destroy twice.
    static_assert(!awaited || (std::is_reference_v<Args> && ...),
                  "an awaiting handler takes its arguments by reference");
};

template <typename T>
std::optional<std::string> decode_argument(const ArgumentRecord& args, std::string_view command, std::string_view key,
                                           T& out) {
    const ordered_json& record = args.value();
    if (!record.is_object() || !record.contains(std::string(key)))
        return invalid_args_text(key, command,
                                 "command " + std::string(command) + " missing required key " + std::string(key));
    const JsonNode node{record.at(std::string(key)), *args.document};
    auto value = Decoder<T>::decode(node);
    if (!value) return invalid_args_text(key, command, value.error().description);
    out = std::move(*value);
    return std::nullopt;
}

template <auto Handler, std::size_t KeyCount>
struct BoundCommand {
    static inline std::string_view name;
    static inline std::array<std::string_view, KeyCount> keys;

    using Arguments = typename HandlerArguments<decltype(Handler)>::type;
    static_assert(std::tuple_size_v<Arguments> == KeyCount, "one key per handler argument");

    static std::optional<std::string> decode_all(const ArgumentRecord& args, Arguments& values) {
        std::optional<std::string> error;
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            ((error = error ? error : decode_argument(args, name, keys[I], std::get<I>(values))), ...);
        }(std::make_index_sequence<KeyCount>{});
        return error;
    }

    static CommandResult run(const ArgumentRecord& args) {
        Arguments values;
        if (auto error = decode_all(args, values)) return std::unexpected(*error);
        return std::apply(Handler, std::move(values));
    }

    // The decoded values live in this coroutine's frame, so a handler may keep references to them
    // across its own suspensions. The parsed record is let go of once they are decoded: a call may
    // wait on the database for a long time, and it should hold its arguments once, not twice.
    static AwaitedResult run_awaited(ArgumentRecord& args) {
        Arguments values;
        const auto error = decode_all(args, values);
        args.document.reset();
        if (error) co_return std::unexpected(*error);
        co_return co_await std::apply(Handler, std::move(values));
    }
};

template <auto Handler, typename... Keys>
CommandSpec bind_command(std::string_view name, CommandLane lane, std::string_view project_key_path, Keys... keys) {
    using Bound = BoundCommand<Handler, sizeof...(Keys)>;
    Bound::name = name;
    Bound::keys = {std::string_view(keys)...};
    if constexpr (HandlerArguments<decltype(Handler)>::awaited)
        return {name, lane, project_key_path, nullptr, &Bound::run_awaited};
    else
        return {name, lane, project_key_path, &Bound::run, nullptr};
}

// The 30 commands, in a fixed table.
std::span<const CommandSpec> command_table();

const CommandSpec* find_command(std::string_view name);

}  // namespace penmar
