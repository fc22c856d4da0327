// The walkers of chapter documents on any bytes: a chapter file that parses gives UTF-8 text
// trimmed of white space, one that does not (or nests too deep) gives nothing, and neither crashes
// nor exhausts the stack.
#include "commands/projects/chapter_document.hpp"
#include "lib/files.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto plain = penmar::chapter_plain_text(text);
    if (!plain) return 0;
    if (!penmar::is_valid_utf8(*plain)) {
        std::fprintf(stderr, "chapter text is not UTF-8\n");
        std::abort();
    }
    if (penmar::trim_white_space(*plain) != *plain) {
        std::fprintf(stderr, "chapter text is not trimmed\n");
        std::abort();
    }
    return 0;
}
