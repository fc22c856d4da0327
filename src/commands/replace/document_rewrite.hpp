// The rewrite of a chapter document by global replace, in one quick pass over its text: every
// match in the text of "text" and "entity" nodes replaced, the whole written back as compact JSON
// with the members of each object in ascending byte order of their keys. It gives exactly what
// parsing the document into nlohmann's sorted objects, `replace_in_node` and
// `compact_sorted_json_text` give, without building that document: a rewrite of a whole book then
// costs little more than finding the matches.
#pragma once

#include "commands/replace/text_match.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace penmar {

struct RewrittenDocument {
    std::string text;  // compact JSON, the keys of every object in ascending byte order
    std::uint64_t count = 0;
};

// `document_text` must be a document `count_matches` (document_replace.hpp) has read: valid JSON
// within the depth limit. A replace checks each chapter that way before it rewrites it.
RewrittenDocument rewrite_document(std::string_view document_text, const TextMatcher& matcher,
                                 std::string_view replacement);

}  // namespace penmar
