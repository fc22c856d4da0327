#include "platform/deep_link.hpp"

#include <glib.h>

#include <algorithm>

namespace penmar::platform {

std::vector<std::string> select_deep_links(const std::vector<std::string>& arguments, std::string_view scheme) {
    const std::string prefix = std::string(scheme) + "://";
    std::vector<std::string> links;
    for (const auto& argument : arguments)
        if (argument.starts_with(prefix)) links.push_back(argument);
    return links;
}

std::optional<std::string> first_start_deep_link(const std::vector<std::string>& arguments,
                                                 const std::vector<std::string>& schemes) {
    if (arguments.size() != 2) return std::nullopt;
    // Parsed as given, without decoding its escapes, so tokens in the query reach the page exactly;
    // the parser writes the scheme in lower case.
    GUri* uri = g_uri_parse(arguments[1].c_str(), G_URI_FLAGS_ENCODED, nullptr);
    if (!uri) return std::nullopt;
    std::optional<std::string> link;
    const std::string scheme = g_uri_get_scheme(uri);
    if (std::find(schemes.begin(), schemes.end(), scheme) != schemes.end()) {
        gchar* text = g_uri_to_string(uri);
        link = text;
        g_free(text);
    }
    g_uri_unref(uri);
    return link;
}

}  // namespace penmar::platform
