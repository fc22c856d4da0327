// Turns a chapter file's text into export blocks. The same chapter-text rule as every other
// reader: "text" and "entity" nodes carry the words, a ghost's suggestion and tabs never do.
#pragma once

#include "commands/export/export_model.hpp"
#include "lib/strict_json.hpp"

#include <string_view>
#include <vector>

namespace penmar {

// Appends the runs found in `value`, depth first in document order. Adjacent runs are kept apart.
void collect_text_runs(const ordered_json& value, std::vector<TextRun>& runs);

// The blocks of the top-level children of the document's root. Anything that does not parse, or
// has no "children" array under "root", gives no blocks: the chapter is exported by title only.
std::vector<ExportBlock> build_export_blocks(std::string_view document_text);

}  // namespace penmar
