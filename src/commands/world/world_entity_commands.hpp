// A project's world entities in the vector database collection "world_<project id>".
#pragma once

#include "lib/decode.hpp"
#include "lib/dispatch.hpp"

#include <string>
#include <vector>

namespace penmar {

// Text decoded from the "entities" array of the payload. The three members are joined into the one
// document text that is embedded, while type and name are also stored as metadata.
struct WorldEntity {
    std::string entity_type;
    std::string name;
    std::string description;
};

struct StoreEntitiesPayload {
    std::string project_id;
    std::string chapter_id;
    std::string packet_id;
    std::vector<WorldEntity> entities;
};

template <>
struct Decoder<WorldEntity> {
    static std::expected<WorldEntity, DecodeError> decode(const JsonNode& node) {
        return decode_record<WorldEntity>(node, "WorldEntity", Field{"entity_type", &WorldEntity::entity_type},
                                          Field{"name", &WorldEntity::name},
                                          Field{"description", &WorldEntity::description});
    }
};

template <>
struct Decoder<StoreEntitiesPayload> {
    static std::expected<StoreEntitiesPayload, DecodeError> decode(const JsonNode& node) {
        return decode_record<StoreEntitiesPayload>(
            node, "StoreEntitiesPayload", Field{"project_id", &StoreEntitiesPayload::project_id},
            Field{"chapter_id", &StoreEntitiesPayload::chapter_id}, Field{"packet_id", &StoreEntitiesPayload::packet_id},
            Field{"entities", &StoreEntitiesPayload::entities});
    }
};

// Asks for at most 2000 records and keeps the first of each name, compared byte for byte, so
// "Mara" and "mara" are two entities.
AwaitedResult list_world_entities(const std::string& project_id);
// Every entity gets a new id, so storing the same packet twice adds a second set of records. The
// payload is held by reference and read when the upsert is sent, so it must outlive the awaited
// result.
AwaitedResult store_world_entities(const StoreEntitiesPayload& payload);

}  // namespace penmar
