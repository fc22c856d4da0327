// Text as it goes into the XML of EPUB and DOCX files.
#pragma once

#include <string>
#include <string_view>

namespace penmar {

// Escapes "&", "<", ">" and the double quote, and drops the characters XML 1.0 does not allow at
// all (control characters other than tab, line feed and carriage return; U+FFFE and U+FFFF), which
// would make the whole file unreadable. The apostrophe and every other character pass unchanged.
// `text` is valid UTF-8 (it comes from the JSON reader).
void append_xml_text(std::string& out, std::string_view text);
std::string xml_escape(std::string_view text);

}  // namespace penmar
