// A project's story world: entities placed on the World Board and the relationships between them.
#pragma once

#include "lib/decode.hpp"

#include <string>
#include <vector>

namespace penmar {

// One placed card of the stored world. Stored records carry an id, and entities a board position;
// the Incoming types below have neither, as merge_world supplies them when it adds a record. The
// decoders turn JSON nodes into both kinds.
struct WbEntity {
    std::string id;
    std::string entity_type;
    std::string name;
    std::string description;
    double x = 0;
    double y = 0;
};

struct WbRelationship {
    std::string id;
    std::string source;
    std::string target;
    std::string label;
};

// Both lists travel together: a merge reads this whole value, changes it in place and writes it
// back. Entity order matters, because an incoming entity updates the first one that matches.
struct WorldbuildingData {
    std::vector<WbEntity> entities;
    std::vector<WbRelationship> relationships;
};

// Has no id because a merge finds its counterpart by type and name; only an unmatched entity
// becomes a new card with an id.
struct IncomingEntity {
    std::string entity_type;
    std::string name;
    std::string description;
};

// The ends are entity names, not ids, so a merge can add the relationship only when both names are
// found, ignoring case.
struct IncomingRelationship {
    std::string source;
    std::string target;
    std::string label;
};

template <>
struct Decoder<WbEntity> {
    static std::expected<WbEntity, DecodeError> decode(const JsonNode& node) {
        // Each Field pairs a JSON key with the member it fills, so a member can be renamed freely
        // but a changed key changes the accepted JSON.
        return decode_record<WbEntity>(node, "WbEntity", Field{"id", &WbEntity::id},
                                       Field{"entity_type", &WbEntity::entity_type}, Field{"name", &WbEntity::name},
                                       Field{"description", &WbEntity::description}, Field{"x", &WbEntity::x},
                                       Field{"y", &WbEntity::y});
    }
};

template <>
struct Decoder<WbRelationship> {
    static std::expected<WbRelationship, DecodeError> decode(const JsonNode& node) {
        return decode_record<WbRelationship>(node, "WbRelationship", Field{"id", &WbRelationship::id},
                                             Field{"source", &WbRelationship::source},
                                             Field{"target", &WbRelationship::target},
                                             Field{"label", &WbRelationship::label});
    }
};

// Stands after the decoders of its two element types, since a specialization must be declared
// before anything instantiates it.
template <>
struct Decoder<WorldbuildingData> {
    static std::expected<WorldbuildingData, DecodeError> decode(const JsonNode& node) {
        return decode_record<WorldbuildingData>(node, "WorldbuildingData",
                                                Field{"entities", &WorldbuildingData::entities},
                                                Field{"relationships", &WorldbuildingData::relationships});
    }
};

template <>
struct Decoder<IncomingEntity> {
    static std::expected<IncomingEntity, DecodeError> decode(const JsonNode& node) {
        return decode_record<IncomingEntity>(node, "IncomingEntity", Field{"entity_type", &IncomingEntity::entity_type},
                                             Field{"name", &IncomingEntity::name},
                                             Field{"description", &IncomingEntity::description});
    }
};

// Used for the merge command's arguments, which are decoded before its handler touches the world
// file.
template <>
struct Decoder<IncomingRelationship> {
    static std::expected<IncomingRelationship, DecodeError> decode(const JsonNode& node) {
        return decode_record<IncomingRelationship>(node, "IncomingRelationship",
                                                   Field{"source", &IncomingRelationship::source},
                                                   Field{"target", &IncomingRelationship::target},
                                                   Field{"label", &IncomingRelationship::label});
    }
};

}  // namespace penmar
