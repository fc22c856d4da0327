/*
 * Answers window commands by looking each one up in a table of functions that take the shell and
 * the call. Every entry but get_all_windows is built by window_command, which first turns the
 * call's label into a window and then runs the entry's own function on it, or ends with an error.
 * The plain state queries add one more layer, state_query, so each of them is just a function from
 * the window's state to JSON. The table is built once and shared by all calls, while the window
 * and its state are looked up afresh for each call.
 */
#include "platform/window_facility.hpp"

#include "platform/facility_arguments.hpp"
#include "platform/permissions.hpp"

#include <cmath>
#include <map>

namespace penmar::platform {
namespace {

// Gives either a window or an error text, and a successful result is never null, so window_command
// can dereference it twice without another check.
std::expected<DesktopWindow*, std::string> window_of_call(Shell& shell, const FacilityCall& call) {
    auto label = optional_argument<std::string>(call, "label");
    if (!label) return std::unexpected(label.error());
    // The fallback applies only when the label is absent. A label that was given is looked up as
    // it stands, and an unknown one ends in the error below rather than in the main window.
    const std::string wanted = label->value_or(std::string(main_window_label));
    DesktopWindow* window = shell.find_window(wanted);
    if (!window) return std::unexpected("window not found: " + wanted);
    return window;
}

// A query that reads one value of the window's state.
ShellCommand state_query(ordered_json (*read)(const WindowState&)) {
    // The reader is a plain function pointer captured by value, so the command keeps nothing that
    // could go out of scope. For the same reason the lambdas passed in the table must capture
    // nothing, or they would not convert to it.
    return window_command([read](DesktopWindow& window, const FacilityCall&) -> CommandResult {
        return read(window.state());
    });
}

// Both coordinates are required, and x is read first, so a call lacking both reports the error for
// x.
CommandResult monitor_from_point(DesktopWindow& window, const FacilityCall& call) {
    auto x = required_argument<double>(call, "x");
    if (!x) return std::unexpected(x.error());
    auto y = required_argument<double>(call, "y");
    if (!y) return std::unexpected(y.error());
    // A point beyond the range of pixel positions lies on no monitor.
    const auto in_range = [](double value) { return value >= -2147483648.0 && value < 2147483648.0; };
    // This must come before the casts, because converting a double outside the range of int is
    // undefined. NaN fails both comparisons and so also answers null, while 2147483647.9 passes
    // and floors to 2147483647.
    if (!in_range(*x) || !in_range(*y)) return nullptr;
    // Rounds down rather than toward zero: x = -0.5 becomes pixel -1, where a bare cast would give
    // 0 and move the point across the edge at 0.
    const PhysicalPosition point{static_cast<int>(std::floor(*x)), static_cast<int>(std::floor(*y))};
    return monitor_json(monitor_at(window.monitors(), point));
}

const std::map<std::string_view, ShellCommand>& window_commands() {
    // Built on the first call and kept until the program ends. The keys are views, which is sound
    // because they point at string literals; a key made from a temporary string would dangle.
    static const std::map<std::string_view, ShellCommand> commands{
        {"get_all_windows",
         [](Shell& shell, const FacilityCall&) -> CommandResult { return ordered_json(shell.window_labels()); }},
        {"title", state_query([](const WindowState& state) { return ordered_json(state.title); })},
        {"inner_size", state_query([](const WindowState& state) { return size_json(state.inner_size); })},
        {"outer_size", state_query([](const WindowState& state) { return size_json(state.outer_size); })},
        {"inner_position", state_query([](const WindowState& state) { return position_json(state.inner_position); })},
        {"outer_position", state_query([](const WindowState& state) { return position_json(state.outer_position); })},
        {"scale_factor", state_query([](const WindowState& state) { return ordered_json(state.scale_factor); })},
        {"is_always_on_top", state_query([](const WindowState& state) { return ordered_json(state.always_on_top); })},
        {"is_closable", state_query([](const WindowState& state) { return ordered_json(state.closable); })},
        {"is_decorated", state_query([](const WindowState& state) { return ordered_json(state.decorated); })},
        {"is_enabled", state_query([](const WindowState& state) { return ordered_json(state.enabled); })},
        {"is_focused", state_query([](const WindowState& state) { return ordered_json(state.focused); })},
        {"is_fullscreen", state_query([](const WindowState& state) { return ordered_json(state.fullscreen); })},
        {"is_maximizable", state_query([](const WindowState& state) { return ordered_json(state.maximizable); })},
        {"is_maximized", state_query([](const WindowState& state) { return ordered_json(state.maximized); })},
        {"is_minimizable", state_query([](const WindowState& state) { return ordered_json(state.minimizable); })},
        {"is_minimized", state_query([](const WindowState& state) { return ordered_json(state.minimized); })},
        {"is_resizable", state_query([](const WindowState& state) { return ordered_json(state.resizable); })},
        {"is_visible", state_query([](const WindowState& state) { return ordered_json(state.visible); })},
        {"theme", state_query([](const WindowState& state) { return ordered_json(state.dark_theme ? "dark" : "light"); })},
        {"available_monitors", window_command([](DesktopWindow& window, const FacilityCall&) -> CommandResult {
             // Starts as an explicit array so that a window reporting no monitors answers [] and
             // not null.
             ordered_json list = ordered_json::array();
             for (const auto& monitor : window.monitors()) list.push_back(monitor_json(monitor));
             return list;
         })},
        {"current_monitor", window_command([](DesktopWindow& window, const FacilityCall&) -> CommandResult {
             return monitor_json(window.current_monitor());
         })},
        {"primary_monitor", window_command([](DesktopWindow& window, const FacilityCall&) -> CommandResult {
             return monitor_json(window.primary_monitor());
         })},
        {"monitor_from_point", window_command(monitor_from_point)},
        {"cursor_position", window_command([](DesktopWindow& window, const FacilityCall&) -> CommandResult {
             return position_json(window.cursor_position());
         })},
        {"internal_toggle_maximize", window_command([](DesktopWindow& window, const FacilityCall&) -> CommandResult {
             // Both flags are read from one copy of the state, and both must be set. A window with
             // resizable true and maximizable false is left as it is, yet the answer is null in
             // either case, so the caller cannot tell from it whether anything changed.
             const WindowState state = window.state();
             if (state.resizable && state.maximizable) window.toggle_maximize();
             return nullptr;
         })},
    };
    return commands;
}

}  // namespace

ShellCommand window_command(std::function<CommandResult(DesktopWindow&, const FacilityCall&)> answer) {
    // The label is resolved when the command runs, not when it is built, which lets the shared
    // table serve any window. When the lookup fails, the wrapped function is not run.
    return [answer = std::move(answer)](Shell& shell, const FacilityCall& call) -> CommandResult {
        auto window = window_of_call(shell, call);
        if (!window) return std::unexpected(window.error());
        return answer(**window, call);
    };
}

// False means the command is unknown here and the call has not been answered. True means it has
// been answered, even if that answer is an error such as a missing window. The shell pointer must
// be set before a known command arrives.
bool WindowFacility::call(FacilityCall& call) {
    const auto& commands = window_commands();
    const auto command = commands.find(call.command);
    if (command == commands.end()) return false;
    call.answer(command->second(*shell_, call));
    return true;
}

}  // namespace penmar::platform
