// The folders the program keeps its own data in: the data folder with its projects, and the web
// view's storage and cache. They hold a writer's unpublished work and the hosted service's session
// and refresh token, so they are the user's alone.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace penmar::platform {

struct WebViewFolders {
    std::filesystem::path storage;  // the page's local storage: <data folder>/webview
    std::filesystem::path cache;    // <XDG cache folder>/<identifier>/webview
};

std::expected<WebViewFolders, std::string> web_view_folders();

// Takes every permission of group and others from those of the program's folders that are already
// there: the data folder, its penmar/projects, and the web view's storage and cache. Folders the
// program creates are made private anyway; this closes those that an earlier version or another
// tool made wider. What is inside them keeps its mode, and nothing is created. A folder whose mode
// cannot be changed is left as it is.
void close_private_folders();

}  // namespace penmar::platform
