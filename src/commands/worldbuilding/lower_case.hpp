// Case-blind comparison of names: the full Unicode lower-case mapping of the whole text.
#pragma once

#include <string>
#include <string_view>

namespace penmar {

// Lower-cases UTF-8 text by the language-neutral full mapping (a final capital sigma becomes 'ς',
// 'İ' becomes "i̇"), so names compare the same whatever the writer's locale.
std::string lower_case(std::string_view text);

}  // namespace penmar
