// Global replace on any chapter file and any search: preview and replace count the same matches,
// the rewritten document reads back and is what the document model gives, text that was UTF-8
// stays UTF-8, and replacing a term by itself (minding case) changes no text. The input is a flag byte (bit 0: case-sensitive), a
// length byte and the search term, a length byte and the replacement, then the chapter file.
#include "commands/replace/document_replace.hpp"
#include "commands/replace/text_match.hpp"
#include "lib/json_text.hpp"
#include "lib/strict_json.hpp"
#include "lib/utf8.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// Takes a length byte and that many bytes (as far as the input goes) from the front of `input`.
std::string_view take_counted(std::string_view& input) {
    if (input.empty()) return {};
    const std::size_t length = std::min<std::size_t>(static_cast<unsigned char>(input[0]) % 33, input.size() - 1);
    const std::string_view part = input.substr(1, length);
    input.remove_prefix(1 + length);
    return part;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    if (input.empty()) return 0;
    const bool case_sensitive = input[0] & 1;
    input.remove_prefix(1);
    const std::string_view find = take_counted(input);
    const std::string_view replacement = take_counted(input);
    const std::string_view document = input;
    if (find.empty()) return 0;  // the commands answer an empty term before searching

    const penmar::TextMatcher matcher(find, case_sensitive);
    const auto counted = penmar::count_matches(document, matcher);
    const auto rewritten = penmar::replace_in_document(document, matcher, replacement);
    if (counted.has_value() != rewritten.has_value()) fail("preview and replace disagree on whether the file parses");
    if (rewritten) {
        if (*counted != rewritten->count) fail("preview and replace count different matches");
        if (!penmar::parse_json(rewritten->text)) fail("the rewritten chapter does not read back");
        const bool all_utf8 = penmar::is_valid_utf8(find) && penmar::is_valid_utf8(replacement) &&
                              penmar::is_valid_utf8(document);
        if (all_utf8 && !penmar::is_valid_utf8(rewritten->text)) fail("the rewritten chapter is not UTF-8");
        // The quick rewrite writes what the document model gives.
        auto model = nlohmann::json::parse(document, nullptr, false);
        if (model.is_discarded()) fail("the document model does not read a document the replace reads");
        const auto count = penmar::replace_in_node(model, matcher, replacement);
        if (count != rewritten->count) fail("the rewrite and the document model count different matches");
        if (penmar::compact_sorted_json_text(model) != rewritten->text) fail("the rewrite differs from the document model");
    }

    // The same search on the file's bytes as plain text.
    const auto replaced = penmar::replace_text(document, matcher, replacement);
    if (replaced.count != matcher.count_in(document)) fail("replace_text and count_in disagree");
    if (case_sensitive && replacement == find && replaced.text != document) fail("replacing a term by itself changed the text");
    if (replaced.count == 0 && replaced.text != document) fail("a text without matches changed");
    return 0;
}
