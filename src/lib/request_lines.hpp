// How the test host reads its requests: one JSON line at a time from its input. A line may be
// many megabytes (a whole chapter, or a document of millions of small values), and what it took is
// handed back to the system once it is answered, so one long request does not leave the host that
// much larger for the rest of its life.
#pragma once

#include "lib/strict_json.hpp"

#include <cstddef>
#include <functional>
#include <istream>
#include <memory>
#include <string>

namespace penmar {

// Hands every line of `in` that is not empty to `handle`, without its line end ("\n" or "\r\n"),
// until the input ends. A line there is no memory to hold is skipped to its end and reported to
// `unreadable`, and reading goes on. After a long line the buffer that held it goes, rather than
// staying as large as the longest line read so far.
void read_request_lines(std::istream& in, const std::function<void(const std::string&)>& handle,
                        const std::function<void()>& unreadable);

// Owns a request's parsed document for as long as its command needs it. The parse of a long line
// is many small blocks, which stay in the heap once freed; when the last owner lets go of such a
// document, free memory goes back to the system.
std::shared_ptr<const JsonDocument> keep_request_document(JsonDocument document, std::size_t line_bytes);

}  // namespace penmar
