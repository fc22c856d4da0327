/*
 * Builds the web view's two folder paths from the data and cache folders, and narrows the mode of
 * existing folders, taking the web view's paths from the same function.
 */
#include "platform/private_folders.hpp"

#include "lib/app_config.hpp"
#include "lib/known_folders.hpp"

#include <sys/stat.h>

#include <vector>

namespace penmar::platform {

std::expected<WebViewFolders, std::string> web_view_folders() {
    const auto data = app_data_folder();
    if (!data) return std::unexpected(data.error());
    const auto cache = xdg_base_folder("XDG_CACHE_HOME", ".cache");
    if (!cache) return std::unexpected(cache.error());
    return WebViewFolders{*data / "webview", *cache / app_config().identifier / "webview"};
}

void close_private_folders() {
    std::vector<std::filesystem::path> folders;
    if (const auto data = app_data_folder()) {
        folders.push_back(*data);
        folders.push_back(*data / "penmar");
        folders.push_back(*data / "penmar" / "projects");
    }
    if (const auto web_view = web_view_folders()) {
        folders.push_back(web_view->storage);
        folders.push_back(web_view->cache);
    }
    for (const auto& folder : folders) {
        struct stat info {};
        // A missing path, a non-directory or an already private folder is skipped. For 0755, the
        // test gives 055, so the mode becomes 0755 & 07700 = 0700.
        if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || (info.st_mode & 077) == 0) continue;
        ::chmod(folder.c_str(), info.st_mode & 07700);
    }
}

}  // namespace penmar::platform
