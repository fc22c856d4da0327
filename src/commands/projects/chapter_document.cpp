#include "commands/projects/chapter_document.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace penmar {
namespace {

bool visit(const ordered_json& value, std::string& out, int depth) {
    if (value.is_array()) {
        if (depth > max_chapter_document_depth) return false;
        for (const auto& element : value)
            if (!visit(element, out, depth + 1)) return false;
        return true;
    }
    if (!value.is_object()) return true;
    if (depth > max_chapter_document_depth) return false;

    const auto type = value.find("type");
    const std::string* type_text = type != value.end() && type->is_string() ? &type->get_ref<const std::string&>() : nullptr;
    if (type_text && (*type_text == "text" || *type_text == "entity")) {
        const auto text = value.find("text");
        if (text != value.end() && text->is_string()) out += text->get_ref<const std::string&>();
        return true;
    }
    // Anything else, a ghost included, speaks only through its children: a ghost has none, so its
    // suggestion never becomes text.
    if (const auto children = value.find("children"); children != value.end())
        if (!visit(*children, out, depth + 1)) return false;
    if (type_text && (*type_text == "paragraph" || *type_text == "heading" || *type_text == "quote"))
        if (out.empty() || out.back() != '\n') out += '\n';
    return true;
}

}  // namespace

bool extract_plain_text(const ordered_json& value, std::string& out) { return visit(value, out, 1); }

const ordered_json& chapter_document_start(const ordered_json& document) {
    if (document.is_object())
        if (const auto root = document.find("root"); root != document.end()) return *root;
    return document;
}

std::string trim_white_space(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t begin = 0;
    while (begin < length) {
        std::int32_t next = begin;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        begin = next;
    }
    std::int32_t end = length;
    while (end > begin) {
        std::int32_t previous = end;
        UChar32 c;
        U8_PREV(bytes, begin, previous, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        end = previous;
    }
    return std::string(text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
}

std::optional<std::string> chapter_plain_text(std::string_view document_text) {
    auto document = parse_json(document_text);
    if (!document) return std::nullopt;
    std::string out;
    if (!extract_plain_text(chapter_document_start(document->value), out)) return std::nullopt;
    return trim_white_space(out);
}

}  // namespace penmar
