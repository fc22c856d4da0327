#include "commands/export/chapter_blocks.hpp"

namespace penmar {
namespace {

const std::string* string_member(const ordered_json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return nullptr;
    return &found->get_ref<const std::string&>();
}

bool is_non_negative_integer(const ordered_json& value) {
    return value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0);
}

std::uint8_t heading_level(const ordered_json& block) {
    const std::string* tag = string_member(block, "tag");
    // A heading without a usable tag reads as "h1"; otherwise its last character names the level.
    if (!tag || tag->empty()) return 1;
    const char last = tag->back();
    return last >= '0' && last <= '9' ? static_cast<std::uint8_t>(last - '0') : 1;
}

BlockKind block_kind(const ordered_json& block) {
    const std::string* type = string_member(block, "type");
    if (type && *type == "quote") return BlockKind::Quote;
    if (type && *type == "heading") return BlockKind::Heading;
    return BlockKind::Paragraph;
}

}  // namespace

// The strict reader refuses documents nested deeper than `max_json_depth`, so this recursion is
// bounded by what could be parsed at all.
void collect_text_runs(const ordered_json& value, std::vector<TextRun>& runs) {
    if (value.is_array()) {
        for (const auto& element : value) collect_text_runs(element, runs);
        return;
    }
    if (!value.is_object()) return;
    const std::string* type = string_member(value, "type");
    if (type && (*type == "text" || *type == "entity")) {
        const std::string* text = string_member(value, "text");
        if (!text || text->empty()) return;
        TextRun run{*text, false, false};
        if (*type == "text") {
            const auto format = value.find("format");
            if (format != value.end() && is_non_negative_integer(*format)) {
                const auto bits = format->get<std::uint64_t>();
                run.bold = (bits & 1U) != 0;
                run.italic = (bits & 2U) != 0;
            }
        }
        runs.push_back(std::move(run));
        return;
    }
    if (const auto children = value.find("children"); children != value.end()) collect_text_runs(*children, runs);
}

std::vector<ExportBlock> build_export_blocks(std::string_view document_text) {
    std::vector<ExportBlock> blocks;
    if (document_text.empty()) return blocks;
    const auto document = parse_json(document_text);
    if (!document || !document->value.is_object()) return blocks;
    const auto root = document->value.find("root");
    if (root == document->value.end() || !root->is_object()) return blocks;
    const auto children = root->find("children");
    if (children == root->end() || !children->is_array()) return blocks;

    for (const auto& element : *children) {
        if (!element.is_object()) continue;
        const auto block_children = element.find("children");
        if (block_children == element.end()) continue;
        ExportBlock block;
        block.kind = block_kind(element);
        if (block.kind == BlockKind::Heading) block.level = heading_level(element);
        collect_text_runs(*block_children, block.runs);
        // Empty paragraphs and headings, and those holding only line breaks, vanish from every export.
        if (!block.runs.empty()) blocks.push_back(std::move(block));
    }
    return blocks;
}

}  // namespace penmar
