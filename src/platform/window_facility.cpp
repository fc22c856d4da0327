#include "platform/window_facility.hpp"

#include "platform/facility_arguments.hpp"
#include "platform/permissions.hpp"

#include <cmath>
#include <map>

namespace penmar::platform {
namespace {

using StateQuery = ordered_json (*)(const WindowState&);

// The queries that read one value of the window's state.
const std::map<std::string_view, StateQuery>& state_queries() {
    static const std::map<std::string_view, StateQuery> queries{
        {"title", [](const WindowState& state) { return ordered_json(state.title); }},
        {"inner_size", [](const WindowState& state) { return size_json(state.inner_size); }},
        {"outer_size", [](const WindowState& state) { return size_json(state.outer_size); }},
        {"inner_position", [](const WindowState& state) { return position_json(state.inner_position); }},
        {"outer_position", [](const WindowState& state) { return position_json(state.outer_position); }},
        {"scale_factor", [](const WindowState& state) { return ordered_json(state.scale_factor); }},
        {"is_always_on_top", [](const WindowState& state) { return ordered_json(state.always_on_top); }},
        {"is_closable", [](const WindowState& state) { return ordered_json(state.closable); }},
        {"is_decorated", [](const WindowState& state) { return ordered_json(state.decorated); }},
        {"is_enabled", [](const WindowState& state) { return ordered_json(state.enabled); }},
        {"is_focused", [](const WindowState& state) { return ordered_json(state.focused); }},
        {"is_fullscreen", [](const WindowState& state) { return ordered_json(state.fullscreen); }},
        {"is_maximizable", [](const WindowState& state) { return ordered_json(state.maximizable); }},
        {"is_maximized", [](const WindowState& state) { return ordered_json(state.maximized); }},
        {"is_minimizable", [](const WindowState& state) { return ordered_json(state.minimizable); }},
        {"is_minimized", [](const WindowState& state) { return ordered_json(state.minimized); }},
        {"is_resizable", [](const WindowState& state) { return ordered_json(state.resizable); }},
        {"is_visible", [](const WindowState& state) { return ordered_json(state.visible); }},
        {"theme", [](const WindowState& state) { return ordered_json(state.dark_theme ? "dark" : "light"); }},
    };
    return queries;
}

}  // namespace

std::expected<DesktopWindow*, std::string> window_of_call(Shell& shell, const FacilityCall& call) {
    auto label = optional_argument<std::string>(call, "label");
    if (!label) return std::unexpected(label.error());
    const std::string wanted = label->value_or(std::string(main_window_label));
    DesktopWindow* window = shell.find_window(wanted);
    if (!window) return std::unexpected("window not found: " + wanted);
    return window;
}

bool WindowFacility::call(FacilityCall& call) {
    const auto& queries = state_queries();
    const auto query = queries.find(call.command);
    const bool known = query != queries.end() || call.command == "get_all_windows" ||
                       call.command == "available_monitors" || call.command == "current_monitor" ||
                       call.command == "primary_monitor" || call.command == "monitor_from_point" ||
                       call.command == "cursor_position" || call.command == "internal_toggle_maximize";
    if (!known) return false;

    if (call.command == "get_all_windows") {
        call.answer(ordered_json(shell_->window_labels()));
        return true;
    }
    auto window = window_of_call(*shell_, call);
    if (!window) return answer_error(call, window.error());
    DesktopWindow& target = **window;

    if (query != queries.end()) {
        call.answer(query->second(target.state()));
    } else if (call.command == "available_monitors") {
        ordered_json list = ordered_json::array();
        for (const auto& monitor : target.monitors()) list.push_back(monitor_json(monitor));
        call.answer(std::move(list));
    } else if (call.command == "current_monitor") {
        call.answer(monitor_json(target.current_monitor()));
    } else if (call.command == "primary_monitor") {
        call.answer(monitor_json(target.primary_monitor()));
    } else if (call.command == "monitor_from_point") {
        auto x = required_argument<double>(call, "x");
        if (!x) return answer_error(call, x.error());
        auto y = required_argument<double>(call, "y");
        if (!y) return answer_error(call, y.error());
        // A point beyond the range of pixel positions lies on no monitor.
        const auto in_range = [](double value) { return value >= -2147483648.0 && value < 2147483648.0; };
        if (!in_range(*x) || !in_range(*y)) {
            call.answer(nullptr);
        } else {
            const PhysicalPosition point{static_cast<int>(std::floor(*x)), static_cast<int>(std::floor(*y))};
            call.answer(monitor_json(monitor_at(target.monitors(), point)));
        }
    } else if (call.command == "cursor_position") {
        call.answer(position_json(target.cursor_position()));
    } else {  // internal_toggle_maximize
        const WindowState state = target.state();
        if (state.resizable && state.maximizable) target.toggle_maximize();
        call.answer(nullptr);
    }
    return true;
}

}  // namespace penmar::platform
