#include "support/run_command.hpp"

#include <future>
#include <memory>
#include <stdexcept>

namespace penmar::testing {

CommandAnswer run_command(const std::string& name, const std::string& args_json) {
    auto parsed = parse_json(args_json);
    if (!parsed) throw std::invalid_argument("test arguments do not parse: " + parsed.error().text());
    auto answer = std::make_shared<std::promise<CommandAnswer>>();
    auto future = answer->get_future();
    CommandCall call{name, ArgumentRecord{std::make_shared<JsonDocument>(std::move(*parsed)), ""},
                     [answer](CommandAnswer result) { answer->set_value(std::move(result)); }};
    if (!dispatch_command(std::move(call))) return std::unexpected(command_not_found_text(name));
    return future.get();
}

}  // namespace penmar::testing
