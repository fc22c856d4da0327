#include "commands/replace/document_replace.hpp"

namespace penmar {

// The strict reader refuses documents nested deeper than `max_json_depth`, so this recursion is
// bounded by what could be parsed at all.
std::uint64_t replace_in_node(ordered_json& value, const TextMatcher& matcher, std::string_view replacement) {
    if (value.is_array()) {
        std::uint64_t count = 0;
        for (auto& element : value) count += replace_in_node(element, matcher, replacement);
        return count;
    }
    if (!value.is_object()) return 0;
    const auto type = value.find("type");
    if (type != value.end() && type->is_string()) {
        const auto& name = type->get_ref<const std::string&>();
        if (name == "text" || name == "entity") {
            const auto text = value.find("text");
            if (text == value.end() || !text->is_string()) return 0;
            auto replaced = replace_text(text->get_ref<const std::string&>(), matcher, replacement);
            if (replaced.count > 0) *text = std::move(replaced.text);
            return replaced.count;
        }
    }
    std::uint64_t count = 0;
    for (auto& member : value.items()) count += replace_in_node(member.value(), matcher, replacement);
    return count;
}

}  // namespace penmar
