// Replacement inside a chapter document, by the shared chapter-text rule: only the "text" of
// "text" and "entity" nodes is searched, so a ghost's suggestion and a tab are never touched, and
// an entity keeps its node, kind and description around the new text. A match lies inside the
// text of one node: a phrase split across two runs is not found.
#pragma once

#include "commands/replace/document_rewrite.hpp"
#include "commands/replace/text_match.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace penmar {

// The number of matches in a chapter file's text, read without building the document; nothing
// when the text does not parse by the strict reader's rules (an empty text included).
std::optional<std::uint64_t> count_matches(std::string_view document_text, const TextMatcher& matcher);

// Replaces every match in place in a parsed document and answers how many there were. This is the
// rule in its plainest form, on the document model; the commands use the quicker rewrite of
// document_rewrite.hpp, which the tests hold to this.
std::uint64_t replace_in_node(nlohmann::json& value, const TextMatcher& matcher, std::string_view replacement);

// The document with every match replaced, as it is written back; nothing when the text does not
// parse by the strict reader's rules. A document that was parsed and rewritten has its keys
// sorted even where no text changed.
std::optional<RewrittenDocument> replace_in_document(std::string_view document_text, const TextMatcher& matcher,
                                                      std::string_view replacement);

}  // namespace penmar
