#include "lib/dispatch.hpp"

#include "commands/projects/project_lock.hpp"
#include "lib/command_runtime.hpp"
#include "lib/command_binding.hpp"
#include "lib/json_teardown.hpp"
#include "lib/json_text.hpp"

#include <atomic>
#include <exception>
#include <new>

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

// The error of a command that ran out of memory. Its short form fits in a string's own buffer, so
// it can be made when nothing else can.
CommandAnswer out_of_memory_answer(const CommandSpec& command) noexcept {
    try {
        return std::unexpected("Command " + std::string(command.name) + " failed: " + out_of_memory_text);
    } catch (...) {
        return std::unexpected(std::string(out_of_memory_text));
    }
}

CommandAnswer failure_answer(const CommandSpec& command, const std::exception& error) noexcept {
    try {
        return std::unexpected("Command " + std::string(command.name) + " failed: " + error.what());
    } catch (...) {
        return out_of_memory_answer(command);
    }
}

// The answer of a command that failed with `failure` before it could run.
CommandAnswer answer_to_failure(const CommandSpec& command, std::exception_ptr failure) noexcept {
    try {
        std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
        return out_of_memory_answer(command);
    } catch (const std::exception& error) {
        return failure_answer(command, error);
    } catch (...) {
        return out_of_memory_answer(command);
    }
}

CommandAnswer answer_of(CommandResult result) {
    if (!result) return std::unexpected(std::move(result.error()));
    // An answer can be as wide as what the page sent (a chapter's content); freed the usual way it
    // would ask for as much memory again, also when writing it out has just run out.
    const JsonTeardownGuard torn_down(*result);
    return compact_json_text(*result);
}

CommandAnswer run_command(const CommandSpec& command, const ArgumentRecord& args) noexcept {
    try {
        return answer_of(command.run(args));
    } catch (const std::bad_alloc&) {
        return out_of_memory_answer(command);
    } catch (const std::exception& error) {
        return failure_answer(command, error);
    }
}

// The one answer of a call. Whoever receives it may still run out of memory while it writes it out
// (a line of a whole chapter, a message to the page); it is then given the short error instead, and
// a call that already has its answer gets no second one.
class OneAnswer {
public:
    explicit OneAnswer(std::function<void(CommandAnswer)> receiver) : receiver_(std::move(receiver)) {}

    void give(CommandAnswer answer) noexcept {
        if (given_.exchange(true)) return;
        give_to(receiver_, std::move(answer));
    }

    static void give_to(const std::function<void(CommandAnswer)>& receiver, CommandAnswer answer) noexcept {
        try {
            receiver(std::move(answer));
            return;
        } catch (...) {
        }
        try {
            receiver(std::unexpected(std::string(out_of_memory_text)));
        } catch (...) {
            // Not even the short error could be written: nothing is left to answer with.
        }
    }

private:
    std::function<void(CommandAnswer)> receiver_;
    std::atomic<bool> given_{false};
};

// A command that awaits the vector database, from its arguments to its answer. Nothing it meets may
// leave it without its answer: the runner of coroutines would swallow an exception that got out.
asio::awaitable<void> run_awaited_command(const CommandSpec* command, ArgumentRecord args,
                                          std::shared_ptr<OneAnswer> answer) {
    CommandAnswer result;
    try {
        // Named, not a temporary of the co_await: g++ 12 can destroy such a temporary twice.
        CommandResult awaited = co_await command->run_awaited(args);
        result = answer_of(std::move(awaited));
    } catch (const std::bad_alloc&) {
        result = out_of_memory_answer(*command);
    } catch (const std::exception& error) {
        result = failure_answer(*command, error);
    }
    answer->give(std::move(result));
}

void start_command(const CommandSpec* command, ArgumentRecord args, const std::shared_ptr<OneAnswer>& answer) {
    if (command->run_awaited) {
        spawn_on_database_workers(run_awaited_command(command, std::move(args), answer),
                                  [command, answer](std::exception_ptr failure) noexcept {
                                      answer->give(answer_to_failure(*command, failure));
                                  });
        return;
    }
    // The lane is read from the arguments before they move into the task.
    const auto key = lane_key(*command, args);
    // The lane orders a project's commands within this process; the project's folder lock, held
    // while the command runs, keeps another process on the same data folder from slipping in
    // between a command's read and its write.
    std::optional<std::string> locked_project;
    if (command->lane == CommandLane::project_files && key && key->starts_with(project_lane_prefix))
        locked_project = key->substr(project_lane_prefix.size());
    auto task = [command, locked_project, args = std::move(args), answer] {
        CommandAnswer result;
        try {
            std::optional<ProjectLock> lock;
            if (locked_project) lock.emplace(*locked_project);
            result = run_command(*command, args);
        } catch (const std::bad_alloc&) {
            result = out_of_memory_answer(*command);
        } catch (const std::exception& error) {
            result = failure_answer(*command, error);
        }
        answer->give(std::move(result));
    };
    if (command->lane == CommandLane::vector_database) post_to_database_workers(std::move(task));
    else if (key) post_to_project_lane(*key, std::move(task));
    else post_to_file_workers(std::move(task));
}

}  // namespace

bool dispatch_command(CommandCall call) {
    const CommandSpec* command = nullptr;
    try {
        command = find_command(call.name);
    } catch (const std::bad_alloc&) {
        // The table of commands is made at the first call, which had no memory for it.
        OneAnswer::give_to(call.answer, std::unexpected(std::string(out_of_memory_text)));
        return true;
    }
    if (!command) return false;
    std::shared_ptr<OneAnswer> answer;
    try {
        answer = std::make_shared<OneAnswer>(std::move(call.answer));
    } catch (...) {
        // Nothing was moved out of the call when its record could not be made.
        OneAnswer::give_to(call.answer, out_of_memory_answer(*command));
        return true;
    }
    // Starting a command allocates (its task, its lane, its coroutine); a start that fails for want
    // of memory is the call's answer, given here on the caller's thread.
    try {
        start_command(command, std::move(call.args), answer);
    } catch (const std::bad_alloc&) {
        answer->give(out_of_memory_answer(*command));
    } catch (const std::exception& error) {
        answer->give(failure_answer(*command, error));
    }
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
