// Small builders of chapter documents in the editor's stored shape, for the export tests.
#pragma once

#include <string>

namespace penmar::testing {

std::string text_node(const std::string& text, int format = 0);
std::string entity_node(const std::string& text);
std::string ghost_node(const std::string& suggestion);
std::string linebreak_node();
std::string tab_node();
std::string paragraph(const std::string& children);
std::string heading(const std::string& tag, const std::string& children);
std::string quote(const std::string& children);
// A whole document whose root holds `blocks` (comma-separated JSON values).
std::string document(const std::string& blocks);

}  // namespace penmar::testing
