// Turns a writer's request and Story Bible passages into a system and a user prompt.
#pragma once

#include "lib/decode.hpp"
#include "lib/dispatch.hpp"

#include <string>
#include <vector>

namespace penmar {

struct GeneratePayload {
    std::string prompt;
    std::vector<std::string> context;
};

template <>
struct Decoder<GeneratePayload> {
    static std::expected<GeneratePayload, DecodeError> decode(const JsonNode& node) {
        return decode_record<GeneratePayload>(node, "GeneratePayload", Field{"prompt", &GeneratePayload::prompt},
                                              Field{"context", &GeneratePayload::context});
    }
};

CommandResult generate_plan(const GeneratePayload& payload);

}  // namespace penmar
