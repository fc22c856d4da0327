// What a line feed and a tab mean in every export. The editor keeps a line the writer ended with
// Shift+Enter as a line break node, and an assistant's answer of several paragraphs as one text node
// holding line feeds; the reader sees either as the end of a line, so each export ends the line there
// too. A tab (a tab node, or one inside a text node's text) keeps the words on both sides apart as
// it does on screen, so each export puts its own tab there.
#pragma once

#include "commands/export/export_model.hpp"

#include <string_view>
#include <vector>

namespace penmar {

// The runs of one block, cut into the runs of its paragraphs. Two or more line feeds in a row,
// counted across runs, end a paragraph; line feeds at a paragraph's start or end end no line and
// are dropped; a single line feed between text stays in its run. A paragraph left without text is
// dropped. Runs are cut only where a paragraph ends, and each piece keeps its run's emphasis.
std::vector<std::vector<TextRun>> split_paragraphs(std::vector<TextRun> runs);

// The lines of a run's text: the pieces between its line feeds, in order (one more than there are
// line feeds; a piece may be empty).
std::vector<std::string_view> lines_of(std::string_view text);

// The pieces of a line between its tabs, in order (one more than there are tabs; a piece may be
// empty). Each export puts its own tab between them.
std::vector<std::string_view> pieces_between_tabs(std::string_view line);

}  // namespace penmar
