// The Story Bible: chapter text indexed in the vector database, and its health check.
#pragma once

#include "lib/decode.hpp"
#include "lib/dispatch.hpp"

#include <cstdint>
#include <string>

namespace penmar {

struct IndexPayload {
    std::string document_id;
    std::string content;
    std::uint32_t chapter = 0;
};

template <>
struct Decoder<IndexPayload> {
    static std::expected<IndexPayload, DecodeError> decode(const JsonNode& node) {
        return decode_record<IndexPayload>(node, "IndexPayload", Field{"document_id", &IndexPayload::document_id},
                                           Field{"content", &IndexPayload::content},
                                           Field{"chapter", &IndexPayload::chapter});
    }
};

AwaitedResult index_document(const IndexPayload& payload);
AwaitedResult check_chroma_health();

}  // namespace penmar
