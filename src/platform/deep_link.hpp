// Links of the program's URL scheme given on the command line: at the first start one link
// becomes the current deep link; at a later start the links go to the running page.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace penmar::platform {

// The arguments of a later start that begin exactly (case-sensitively) with "<scheme>://", in
// order and unchanged; argument 0 is examined like the others.
std::vector<std::string> select_deep_links(const std::vector<std::string>& arguments, std::string_view scheme);

// The first start's link: only when exactly one argument follows the program's path, it parses as
// a URL, and its scheme (compared in lower case) is one of `schemes`. The link in normalized form.
std::optional<std::string> first_start_deep_link(const std::vector<std::string>& arguments,
                                                 const std::vector<std::string>& schemes);

}  // namespace penmar::platform
