/*
 * Brings the main window forward for each hand-off, then passes on just the deep links among its
 * arguments; without one, no event is emitted.
 */
#include "platform/second_instance.hpp"

#include "platform/deep_link.hpp"
#include "platform/deep_link_facility.hpp"

namespace penmar::platform {

void on_second_instance(Shell& shell, std::vector<std::string> arguments, std::string /*working_folder*/) {
    shell.focus_main_window();
    auto links = select_deep_links(arguments, shell.context().config.deep_link_scheme);
    if (!links.empty()) shell.emit_event(deep_link_event, ordered_json(std::move(links)));
}

}  // namespace penmar::platform
