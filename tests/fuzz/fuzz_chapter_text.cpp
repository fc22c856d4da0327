// The walkers of chapter documents on any bytes (the plain text of load_all_chapters and the
// export blocks): a chapter file that parses gives UTF-8 text trimmed of white space and blocks
// of non-empty runs without an empty line, one that does not (or nests too deep) gives nothing,
// and neither crashes nor exhausts the stack.
#include "commands/export/chapter_blocks.hpp"
#include "commands/projects/chapter_document.hpp"
#include "lib/utf8.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const auto& block : penmar::build_export_blocks(text)) {
        if (block.runs.empty()) fail("an export block without runs");
        if (block.level > 9) fail("a heading level past 9");
        std::string block_text;
        for (const auto& run : block.runs) {
            if (run.text.empty()) fail("an empty export run");
            if (penmar::is_valid_utf8(text) && !penmar::is_valid_utf8(run.text)) fail("an export run that is not UTF-8");
            block_text += run.text;
        }
        if (block_text.front() == '\n' || block_text.back() == '\n') fail("an export block that starts or ends a line empty");
        if (block_text.find("\n\n") != std::string::npos) fail("a blank line inside an export block");
    }

    const auto plain = penmar::chapter_plain_text(text);
    if (!plain) return 0;
    if (penmar::is_valid_utf8(text) && !penmar::is_valid_utf8(*plain)) fail("chapter text is not UTF-8");
    if (penmar::trim_white_space(*plain) != *plain) fail("chapter text is not trimmed");
    return 0;
}
