// Turns a chapter file's text into export blocks. The same chapter-text rule as every other
// reader: "text" and "entity" nodes carry the words, a ghost's suggestion never does. Unlike the
// plain text, the export keeps where the writer ended a line and where a tab stands (see
// line_feeds.hpp).
#pragma once

#include "commands/export/export_model.hpp"

#include <string_view>
#include <vector>

namespace penmar {

// The blocks of the top-level children of the document's root: each child that has a "children"
// key gives a paragraph, heading or quote of the text runs found below it, depth first in document
// order (a text or entity node gives its own text and nothing below it, a line break node a line
// feed, a tab node a tab; any other object gives what its "children" give). Two or more line feeds in a row part a
// child into blocks of the same kind. Blocks without text are dropped. Anything that does not
// parse by the strict reader's rules, or has no "children" array under an object "root", gives no
// blocks: the chapter is exported by title only.
std::vector<ExportBlock> build_export_blocks(std::string_view document_text);

}  // namespace penmar
