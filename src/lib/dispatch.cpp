#include "lib/dispatch.hpp"

#include "commands/projects/project_lock.hpp"
#include "lib/command_runtime.hpp"
#include "lib/command_binding.hpp"
#include "lib/json_text.hpp"

#include <exception>

namespace penmar {

const ordered_json& ArgumentRecord::value() const {
    static const ordered_json empty = ordered_json::object();
    if (!document) return empty;
    return pointer.empty() ? document->value : document->value.at(ordered_json::json_pointer(pointer));
}

ArgumentRecord ArgumentRecord::from_value(ordered_json value) {
    auto document = std::make_shared<JsonDocument>();
    document->value = std::move(value);
    return {std::move(document), ""};
}

std::string command_not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

namespace {

constexpr std::string_view project_lane_prefix = "project:";

// The project id a file command works on, read without decoding so the call can join its lane in
// arrival order. A call without a text there runs unordered; its decoding will refuse it anyway.
std::optional<std::string> lane_key(const CommandSpec& command, const ArgumentRecord& args) {
    if (command.project_key_path.empty()) return std::string();  // one lane for project-less file commands
    const ordered_json* value = &args.value();
    std::string_view path = command.project_key_path;
    while (!path.empty()) {
        const auto slash = path.find('/');
        const std::string key(path.substr(0, slash));
        if (!value->is_object() || !value->contains(key)) return std::nullopt;
        value = &value->at(key);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    }
    if (!value->is_string()) return std::nullopt;
    return std::string(project_lane_prefix) + value->get<std::string>();
}

CommandAnswer answer_of(CommandResult result) {
    if (!result) return std::unexpected(std::move(result.error()));
    return compact_json_text(*result);
}

std::string failure_text(const CommandSpec& command, const std::exception& error) {
    return "Command " + std::string(command.name) + " failed: " + error.what();
}

CommandAnswer run_command(const CommandSpec& command, const ArgumentRecord& args) {
    try {
        return answer_of(command.run(args));
    } catch (const std::exception& error) {
        return std::unexpected(failure_text(command, error));
    }
}

// A command that awaits the vector database, from its arguments to its answer.
asio::awaitable<void> run_awaited_command(const CommandSpec* command, CommandCall call) {
    CommandAnswer answer;
    try {
        CommandResult result = co_await command->run_awaited(call.args);
        answer = answer_of(std::move(result));
    } catch (const std::exception& error) {
        answer = std::unexpected(failure_text(*command, error));
    }
    call.answer(std::move(answer));
}

}  // namespace

bool dispatch_command(CommandCall call) {
    const CommandSpec* command = find_command(call.name);
    if (!command) return false;
    if (command->run_awaited) {
        spawn_on_database_workers(run_awaited_command(command, std::move(call)));
        return true;
    }
    // The lane is read from the arguments before they move into the task.
    const auto key = lane_key(*command, call.args);
    // The lane orders a project's commands within this process; the project's folder lock, held
    // while the command runs, keeps another process on the same data folder from slipping in
    // between a command's read and its write.
    std::optional<std::string> locked_project;
    if (command->lane == CommandLane::project_files && key && key->starts_with(project_lane_prefix))
        locked_project = key->substr(project_lane_prefix.size());
    auto task = [command, locked_project, call = std::move(call)] {
        CommandAnswer answer;
        {
            std::optional<ProjectLock> lock;
            if (locked_project) lock.emplace(*locked_project);
            answer = run_command(*command, call.args);
        }
        call.answer(std::move(answer));
    };
    if (command->lane == CommandLane::vector_database) post_to_database_workers(std::move(task));
    else if (key) post_to_project_lane(*key, std::move(task));
    else post_to_file_workers(std::move(task));
    return true;
}

void wait_for_idle_commands() { wait_for_idle_workers(); }

bool wait_for_idle_commands_for(std::chrono::milliseconds limit) { return wait_for_idle_workers_for(limit); }

bool wind_down_commands(std::chrono::milliseconds limit) {
    if (wait_for_idle_workers_for(limit)) return true;
    // A command may be between two requests when its first one is dropped and send the next one
    // after that, so the dropping repeats for a moment until nothing is left waiting.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    do {
        drop_database_requests();
        if (wait_for_idle_workers_for(std::chrono::milliseconds(50))) return true;
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

}  // namespace penmar
