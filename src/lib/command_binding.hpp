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
// per project, in the order they arrived; commands that only talk to the vector database run apart
// so a slow database never holds up saving.
enum class CommandLane {
    project_files,  // keyed by the project id found in the arguments
    vector_database,
};

struct CommandSpec {
    std::string_view name;
    CommandLane lane;
    // Where the project id sits in the argument record ("projectId", "opts/project_id", ...); empty for none.
    std::string_view project_key_path;
    CommandResult (*run)(const ArgumentRecord& args);
};

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view description);

template <typename Handler>
struct HandlerArguments;

template <typename... Args>
struct HandlerArguments<CommandResult (*)(Args...)> {
    using type = std::tuple<std::decay_t<Args>...>;
};

template <typename T>
std::optional<std::string> decode_argument(const ArgumentRecord& args, std::string_view command, std::string_view key,
                                           T& out) {
    const ordered_json& record = args.value();
    if (!record.is_object() || !record.contains(std::string(key)))
        return invalid_args_text(key, command,
                                 "command " + std::string(command) + " missing required key " + std::string(key));
    const JsonNode node{record.at(std::string(key)), child_pointer(args.pointer, key), *args.document};
    auto value = Decoder<T>::decode(node);
    if (!value) return invalid_args_text(key, command, value.error().description);
    out = std::move(*value);
    return std::nullopt;
}

template <auto Handler, std::size_t KeyCount>
struct BoundCommand {
    static inline std::string_view name;
    static inline std::array<std::string_view, KeyCount> keys;

    static CommandResult run(const ArgumentRecord& args) {
        using Arguments = typename HandlerArguments<decltype(Handler)>::type;
        static_assert(std::tuple_size_v<Arguments> == KeyCount, "one key per handler argument");
        Arguments values;
        std::optional<std::string> error;
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            ((error = error ? error : decode_argument(args, name, keys[I], std::get<I>(values))), ...);
        }(std::make_index_sequence<KeyCount>{});
        if (error) return std::unexpected(*error);
        return std::apply(Handler, std::move(values));
    }
};

template <auto Handler, typename... Keys>
CommandSpec bind_command(std::string_view name, CommandLane lane, std::string_view project_key_path, Keys... keys) {
    using Bound = BoundCommand<Handler, sizeof...(Keys)>;
    Bound::name = name;
    Bound::keys = {std::string_view(keys)...};
    return {name, lane, project_key_path, &Bound::run};
}

// The 30 commands, in a fixed table.
std::span<const CommandSpec> command_table();

const CommandSpec* find_command(std::string_view name);

}  // namespace penmar
