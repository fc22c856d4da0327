// Reading the arguments of a facility call, with the same texts as the program's own commands.
#pragma once

#include "lib/command_binding.hpp"
#include "platform/facility.hpp"

#include <functional>
#include <optional>
#include <thread>

namespace penmar::platform {

template <typename T>
std::expected<T, std::string> required_argument(const FacilityCall& call, std::string_view key) {
    T value{};
    if (auto error = decode_argument(call.args, call.command, key, value)) return std::unexpected(*error);
    return value;
}

// Absent and null both read as not given.
template <typename T>
std::expected<std::optional<T>, std::string> optional_argument(const FacilityCall& call, std::string_view key) {
    const ordered_json& record = call.args.value();
    if (!record.is_object() || !record.contains(std::string(key)) || record.at(std::string(key)).is_null())
        return std::optional<T>{};
    auto value = required_argument<T>(call, key);
    if (!value) return std::unexpected(value.error());
    return std::optional<T>(std::move(*value));
}

// Answers the call with an error; true, as a facility's `call` returns for a command it has.
inline bool answer_error(FacilityCall& call, std::string text) {
    call.answer(std::unexpected(std::move(text)));
    return true;
}

// Work that may wait on the network or another process runs off the main thread; it answers
// through the call's own callbacks, which are safe from any thread.
inline void run_in_background(std::function<void()> work) { std::thread(std::move(work)).detach(); }

}  // namespace penmar::platform
