/*
 * Looks a web-view command up in a fixed table and answers it with its handler's result before the
 * call returns. Handlers that concern one window are wrapped by window_command and receive that
 * window, while the listing works on the shell and gives each window's label twice, as the view's
 * and as the window's.
 */
#include "platform/webview_facility.hpp"

#include "platform/window_facility.hpp"

#include <map>

namespace penmar::platform {
namespace {

// Each web view has the label of the window it fills.
const std::map<std::string_view, ShellCommand>& webview_commands() {
    // The table is built on the first call and then reused. Its string_view keys point at
    // literals, which last as long as the program.
    static const std::map<std::string_view, ShellCommand> commands{
        {"get_all_webviews", [](Shell& shell, const FacilityCall&) -> CommandResult {
             ordered_json views = ordered_json::array();
             for (const auto& label : shell.window_labels()) views.push_back({{"label", label}, {"windowLabel", label}});
             return views;
         }},
        {"webview_position", window_command([](DesktopWindow& window, const FacilityCall&) -> CommandResult {
             return position_json(window.state().webview_position);
         })},
        {"webview_size", window_command([](DesktopWindow& window, const FacilityCall&) -> CommandResult {
             return size_json(window.state().webview_size);
         })},
        {"internal_toggle_devtools", window_command([](DesktopWindow& window, const FacilityCall&) -> CommandResult {
             auto toggled = window.toggle_devtools();
             if (!toggled) return std::unexpected(toggled.error());
             return nullptr;
         })},
    };
    return commands;
}

}  // namespace

bool WebviewFacility::call(FacilityCall& call) {
    const auto& commands = webview_commands();
    const auto command = commands.find(call.command);
    // An unknown command returns false before the answer is touched, so the caller can still
    // answer it.
    if (command == commands.end()) return false;
    call.answer(command->second(*shell_, call));
    return true;
}

}  // namespace penmar::platform
