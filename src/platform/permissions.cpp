#include "platform/permissions.hpp"

#include "platform/bridge_message.hpp"

#include <algorithm>
#include <initializer_list>

namespace penmar::platform {
namespace {

// What the capability of window "main" grants, by facility: the default sets of the built-in
// facilities, the opener's and the deep-link facility's default sets, and three single permissions
// of the self-update and process facilities. The facility is written as the page calls it.
struct Grant {
    std::string_view facility;
    std::initializer_list<std::string_view> commands;
};

constexpr std::string_view granted_version_query = "shell_version";

const Grant capability_grants[] = {
    {"app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener", granted_version_query, "version"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
              "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
              "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
              "set_text", "text"}},
    {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
    {"resources", {"close"}},
    {"tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
              "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
    {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    {"window", {"available_monitors", "current_monitor", "cursor_position", "get_all_windows", "inner_position",
                "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated",
                "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable",
                "is_minimized", "is_resizable", "is_visible", "monitor_from_point", "outer_position", "outer_size",
                "primary_monitor", "scale_factor", "theme", "title"}},
    {"deep-link", {"get_current"}},
    {"opener", {"open_url", "reveal_item_in_dir"}},
    {"updater", {"check", "download_and_install"}},
    {"process", {"restart"}},
};

}  // namespace

PermissionTable::PermissionTable() {
    for (const auto& grant : capability_grants)
        for (const auto command : grant.commands)
            granted_.push_back("plugin:" + std::string(grant.facility) + "|" + std::string(command));
    std::sort(granted_.begin(), granted_.end());
    opener_url_scope_ = {"mailto:*", "tel:*", "http://*", "https://*"};
}

const PermissionTable& PermissionTable::program() {
    static const PermissionTable table;
    return table;
}

std::expected<void, std::string> PermissionTable::check(std::string_view name, std::string_view window_label,
                                                        PageContext page) const {
    // Every grant of the capability carries the same window pattern and page context, so one test
    // of each covers them all.
    const bool granted = std::binary_search(granted_.begin(), granted_.end(), name);
    if (granted && window_label == main_window_label && page == PageContext::local) return {};
    return std::unexpected(facility_not_allowed_text(name));
}

bool glob_matches(std::string_view pattern, std::string_view text) {
    // Iterative matching with one remembered star: linear in practice and no recursion on long texts.
    std::size_t p = 0, t = 0;
    std::size_t star = std::string_view::npos, star_text = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            star_text = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++star_text;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

bool url_in_scope(std::string_view url, const std::vector<std::string>& patterns) {
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const std::string& pattern) { return glob_matches(pattern, url); });
}

}  // namespace penmar::platform
