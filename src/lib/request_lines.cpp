#include "lib/request_lines.hpp"

#include "lib/memory_release.hpp"

#include <limits>

namespace penmar {

namespace {

// After std::getline failed: true when it failed for want of memory to hold the line, which is then
// skipped to its end; false at the end of the input. (std::getline reports running out of memory as
// a broken stream; what it could not take is still in the stream.)
bool skip_unreadable_line(std::istream& in, std::string& line) {
    if (!in.bad()) return false;
    std::string().swap(line);
    in.clear();
    in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    return !in.bad();
}

}  // namespace

void read_request_lines(std::istream& in, const std::function<void(const std::string&)>& handle,
                        const std::function<void()>& unreadable) {
    std::string line;
    for (;;) {
        if (!std::getline(in, line)) {
            if (!skip_unreadable_line(in, line)) return;
            unreadable();
            continue;
        }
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
