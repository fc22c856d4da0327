/*
 * Builds chapter documents as JSON text from the inside out: text and other leaf nodes go into a
 * paragraph, heading or quote, and those into a document. Callers join siblings with commas
 * themselves, and an empty string gives an empty children list.
 */
#include "commands/export/lexical.hpp"

#include <nlohmann/json.hpp>

namespace penmar::testing {
namespace {

// Adds the surrounding quotes and escapes quotes, backslashes and line feeds, so such text stays
// valid JSON.
std::string quoted(const std::string& text) { return nlohmann::json(text).dump(); }

// `extra` has to begin with a comma, because it goes straight after the version number.
std::string element(const std::string& type, const std::string& children, const std::string& extra = "") {
    return R"({"children":[)" + children + R"(],"direction":"ltr","format":"","indent":0,"type":")" + type +
           R"(","version":1)" + extra + "}";
}

}  // namespace

std::string text_node(const std::string& text, int format) {
    return R"({"detail":0,"format":)" + std::to_string(format) + R"(,"mode":"normal","style":"","text":)" + quoted(text) +
           R"(,"type":"text","version":1})";
}

std::string entity_node(const std::string& text) {
    return R"({"type":"entity","version":1,"text":)" + quoted(text) +
           R"(,"entityType":"character","description":"A sailor","format":1})";
}

std::string ghost_node(const std::string& suggestion) {
    return R"({"type":"ghost","version":1,"suggestion":)" + quoted(suggestion) + "}";
}

std::string linebreak_node() { return R"({"type":"linebreak","version":1})"; }

// In the raw string \t stays two characters, the JSON escape that a parser turns into a tab.
std::string tab_node() { return R"({"detail":2,"format":0,"mode":"normal","style":"","text":"\t","type":"tab","version":1})"; }

std::string paragraph(const std::string& children) { return element("paragraph", children, R"(,"textFormat":0,"textStyle":"")"); }

std::string heading(const std::string& tag, const std::string& children) {
    return element("heading", children, R"(,"tag":)" + quoted(tag));
}

std::string quote(const std::string& children) { return element("quote", children); }

std::string document(const std::string& blocks) {
    return R"({"root":{"children":[)" + blocks + R"(],"direction":"ltr","format":"","indent":0,"type":"root","version":1}})";
}

}  // namespace penmar::testing
