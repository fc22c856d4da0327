#include "commands/index/index_commands.hpp"

#include "chroma/chroma_client.hpp"
#include "commands/index/word_windows.hpp"
#include "commands/projects/project_folder.hpp"
#include "embedder/embedder.hpp"

namespace penmar {

AwaitedResult index_document(const IndexPayload& payload) {
    const chroma::Client client(chroma::command_base_address());
    const auto windows = word_windows(payload.content);
    if (windows.empty()) co_return ordered_json{{"chunks_indexed", 0}};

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
    auto stored =
        co_await chroma::upsert(client, chroma::story_bible_collection, ids, windows, embeddings, metadatas);
    if (!stored) co_return std::unexpected(stored.error());
    co_return ordered_json{{"chunks_indexed", windows.size()}};
}

AwaitedResult check_chroma_health() {
    const std::string base_address = chroma::command_base_address();
    const auto healthy = co_await chroma::heartbeat(base_address);
    if (!healthy) co_return std::unexpected(healthy.error());
    co_return *healthy;
}

}  // namespace penmar
