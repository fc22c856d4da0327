// Replacement inside a parsed chapter document, by the shared chapter-text rule: only the "text"
// of "text" and "entity" nodes is searched, so a ghost's suggestion and a tab are never touched,
// and an entity keeps its node, kind and description around the new text.
#pragma once

#include "commands/replace/text_match.hpp"
#include "lib/strict_json.hpp"

#include <cstdint>
#include <string_view>

namespace penmar {

// Replaces every match in place and answers how many there were. A match lies inside the text of
// one node: a phrase split across two runs is not found.
std::uint64_t replace_in_node(ordered_json& value, const TextMatcher& matcher, std::string_view replacement);

}  // namespace penmar
