// Passages of the Story Bible closest to the text around the writer's cursor.
#pragma once

#include "lib/decode.hpp"
#include "lib/dispatch.hpp"

#include <cstdint>
#include <string>

namespace penmar {

struct QueryPayload {
    std::string cursor_context;
    std::uint64_t n_results = 0;
};

template <>
struct Decoder<QueryPayload> {
    static std::expected<QueryPayload, DecodeError> decode(const JsonNode& node) {
        return decode_record<QueryPayload>(node, "QueryPayload", Field{"cursor_context", &QueryPayload::cursor_context},
                                           Field{"n_results", &QueryPayload::n_results});
    }
};

AwaitedResult query_bible(const QueryPayload& payload);

}  // namespace penmar
