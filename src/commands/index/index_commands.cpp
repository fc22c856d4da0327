#include "commands/index/index_commands.hpp"

#include "chroma/chroma_client.hpp"
#include "commands/index/word_windows.hpp"
#include "commands/projects/project_folder.hpp"
#include "embedder/embedder.hpp"

namespace penmar {

CommandResult index_document(const IndexPayload& payload) {
    chroma::Client client(chroma::command_base_address());
    const auto windows = word_windows(payload.content);
    if (windows.empty()) return ordered_json{{"chunks_indexed", 0}};

    // Every call adds its windows under new ids; earlier windows of the chapter stay in the Story Bible.
    std::vector<std::string> ids;
    std::vector<Embedding> embeddings;
    std::vector<ordered_json> metadatas;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        ids.push_back(new_id());
        embeddings.push_back(embed(windows[i]));
        metadatas.push_back(
            ordered_json{{"chapter", payload.chapter}, {"chunk_index", i}, {"document_id", payload.document_id}});
    }
    auto stored = chroma::upsert(client, chroma::story_bible_collection, ids, windows, embeddings, metadatas);
    if (!stored) return std::unexpected(stored.error());
    return ordered_json{{"chunks_indexed", windows.size()}};
}

CommandResult check_chroma_health() {
    const auto healthy = chroma::heartbeat(chroma::command_base_address());
    if (!healthy) return std::unexpected(healthy.error());
    return *healthy;
}

}  // namespace penmar
