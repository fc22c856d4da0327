/*
 * Turns the dispatcher's callback into a future that a test can wait on, either without limit or
 * up to a given time.
 */
#include "support/run_command.hpp"

#include <future>
#include <memory>
#include <stdexcept>

namespace penmar::testing {
namespace {

// Dispatches the call; its answer arrives on the future, at once when the dispatcher refuses the name.
std::future<CommandAnswer> dispatch(const std::string& name, ArgumentRecord args) {
    // Shared with the callback, because the answer may come after this function has returned.
    auto answer = std::make_shared<std::promise<CommandAnswer>>();
    auto future = answer->get_future();
    CommandCall call{name, std::move(args), [answer](CommandAnswer result) { answer->set_value(std::move(result)); }};
    // A promise takes one value only, so this relies on a refused call never running its callback.
    if (!dispatch_command(std::move(call))) answer->set_value(std::unexpected(command_not_found_text(name)));
    return future;
}

}  // namespace

CommandAnswer run_command(const std::string& name, const std::string& args_json) {
    auto parsed = parse_json(args_json);
    // Bad JSON is a mistake in the test itself, so it throws instead of passing for a command's
    // answer.
    if (!parsed) throw std::invalid_argument("test arguments do not parse: " + parsed.error().text());
    return dispatch(name, ArgumentRecord{std::make_shared<JsonDocument>(std::move(*parsed)), ""}).get();
}

std::optional<CommandAnswer> run_command_within(const std::string& name, const ordered_json& args,
                                                std::chrono::milliseconds limit) {
    auto future = dispatch(name, ArgumentRecord::from_value(args));
    // Giving up does not cancel the command. Its callback still owns the promise, so a late answer
    // is stored there and dropped.
    if (future.wait_for(limit) != std::future_status::ready) return std::nullopt;
    return future.get();
}

}  // namespace penmar::testing
