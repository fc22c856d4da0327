#include "commands/world/world_entity_commands.hpp"

#include "chroma/chroma_client.hpp"
#include "commands/projects/project_folder.hpp"
#include "embedder/embedder.hpp"

#include <set>

namespace penmar {
namespace {

inline constexpr std::uint64_t listed_records_limit = 2000;

std::string collection_name(const std::string& project_id) { return "world_" + project_id; }

// A text member of a metadata object, if it is there and is a text.
const std::string* text_member(const ordered_json& metadata, const char* key) {
    if (!metadata.is_object()) return nullptr;
    const auto found = metadata.find(key);
    if (found == metadata.end() || !found->is_string()) return nullptr;
    return found->get_ptr<const std::string*>();
}

chroma::UpsertRecords entity_records(const StoreEntitiesPayload& payload) {
    chroma::UpsertRecords records;
    for (const auto& entity : payload.entities) {
        records.ids.push_back(new_id());
        records.documents.push_back("[" + entity.entity_type + "] " + entity.name + ": " + entity.description);
        records.embeddings.push_back(embed(records.documents.back()));
        records.metadatas.push_back(ordered_json{{"chapter_id", payload.chapter_id},
                                                 {"entity_type", entity.entity_type},
                                                 {"name", entity.name},
                                                 {"packet_id", payload.packet_id},
                                                 {"project_id", payload.project_id}});
    }
    return records;
}

}  // namespace

AwaitedResult list_world_entities(const std::string& project_id) {
    const chroma::Client client(chroma::command_base_address());
    const std::string collection = collection_name(project_id);
    auto records = co_await chroma::get_records(client, collection, listed_records_limit);
    if (!records) co_return std::unexpected(records.error());

    ordered_json entities = ordered_json::array();
    std::set<std::string, std::less<>> taken;
    for (std::size_t i = 0; i < records->metadatas.size(); ++i) {
        const auto& metadata = records->metadatas[i];
        const std::string* name = text_member(metadata, "name");
        const std::string* type = text_member(metadata, "entity_type");
        // The first record of a name wins; a record without a name is not an entity.
        if (!name || name->empty() || !taken.insert(*name).second) continue;
        // The document reads "[type] name: description"; the description is what follows the first ": ".
        // It is cut in place and moved on, as a document can be most of a 16 MiB answer.
        std::string description;
        if (i < records->documents.size() && records->documents[i]) description = std::move(*records->documents[i]);
        if (const auto separator = description.find(": "); separator != std::string::npos)
            description.erase(0, separator + 2);
        ordered_json entity = ordered_json::object();
        entity["name"] = *name;
        entity["entity_type"] = type ? *type : std::string("lore");
        entity["description"] = std::move(description);
        entities.push_back(std::move(entity));
    }
    co_return entities;
}

AwaitedResult store_world_entities(const StoreEntitiesPayload& payload) {
    const chroma::Client client(chroma::command_base_address());
    const std::string collection = collection_name(payload.project_id);
    // Made when the upsert is sent, like the Story Bible's records.
    const chroma::RecordsMaker records = [&payload] { return entity_records(payload); };
    auto stored = co_await chroma::upsert(client, collection, records);
    if (!stored) co_return std::unexpected(stored.error());
    co_return ordered_json{{"stored", payload.entities.size()}};
}

}  // namespace penmar
