// The permission table of the page's facility calls ("plugin:<facility>|<command>"): which names
// window "main" may call from the program's own page, and which addresses the URL opener may open.
// It is fixed when the program is built and checked before any facility sees a call.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace penmar::platform {

// The label of the one window the program's capability names.
inline constexpr std::string_view main_window_label = "main";

// The page that makes a call: the program's own (served from its assets) or any other address.
enum class PageContext { local, remote };

class PermissionTable {
public:
    // The table built from the program's one capability.
    static const PermissionTable& program();

    // Allowed when the exact name is granted to `window_label` for a page of `page`; refused with
    // "Command <name> not allowed by ACL" otherwise.
    std::expected<void, std::string> check(std::string_view name, std::string_view window_label,
                                           PageContext page) const;

    // Every granted name, in byte order.
    const std::vector<std::string>& granted() const { return granted_; }

    // The URL patterns the opener allows, in their order.
    const std::vector<std::string>& opener_url_scope() const { return opener_url_scope_; }

private:
    PermissionTable();
    std::vector<std::string> granted_;
    std::vector<std::string> opener_url_scope_;
};

// Matches the whole of `text` against `pattern`, case-sensitively; "*" stands for any run of
// characters, "/" included.
bool glob_matches(std::string_view pattern, std::string_view text);

// True when `url` matches one of the patterns.
bool url_in_scope(std::string_view url, const std::vector<std::string>& patterns);

}  // namespace penmar::platform
