// Export of a project's manuscript as EPUB, DOCX or PDF.
#pragma once

#include "lib/decode.hpp"
#include "lib/dispatch.hpp"

#include <string>
#include <vector>

namespace penmar {

// The arguments of the export_project command, filled from a JSON record by the decoder below.
struct ExportOptions {
    std::string project_id;
    std::vector<std::string> chapter_ids;
    std::string title;
    std::string format;
    std::string author;
};

// Ties each JSON key to the member of the same name. A member added to the struct is not read from
// the JSON until it has a Field here too.
template <>
struct Decoder<ExportOptions> {
    static std::expected<ExportOptions, DecodeError> decode(const JsonNode& node) {
        return decode_record<ExportOptions>(node, "ExportOptions", Field{"project_id", &ExportOptions::project_id},
                                            Field{"chapter_ids", &ExportOptions::chapter_ids},
                                            Field{"title", &ExportOptions::title}, Field{"format", &ExportOptions::format},
                                            Field{"author", &ExportOptions::author});
    }
};

CommandResult export_project(const ExportOptions& opts);

}  // namespace penmar
