#include "lib/request_lines.hpp"

#include "lib/memory_release.hpp"

namespace penmar {

void read_request_lines(std::istream& in, const std::function<void(const std::string&)>& handle) {
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) handle(line);
        // A buffer this large has a mapping of its own, which goes back to the system when it is
        // freed; kept, it would hold the longest line's size until the host ends.
        if (line.capacity() >= own_mapping_bytes) std::string().swap(line);
    }
}

std::shared_ptr<const JsonDocument> keep_request_document(JsonDocument document, std::size_t line_bytes) {
    if (line_bytes < own_mapping_bytes) return std::make_shared<const JsonDocument>(std::move(document));
    return std::shared_ptr<const JsonDocument>(new JsonDocument(std::move(document)), [](const JsonDocument* kept) {
        delete kept;
        give_back_free_memory();
    });
}

}  // namespace penmar
