#include "commands/index/index_commands.hpp"

#include "chroma/chroma_client.hpp"
#include "commands/index/word_windows.hpp"
#include "commands/projects/project_folder.hpp"
#include "embedder/embedder.hpp"

namespace penmar {
namespace {

// Every call adds its windows under new ids; earlier windows of the chapter stay in the Story Bible.
chroma::UpsertRecords window_records(const IndexPayload& payload) {
    chroma::UpsertRecords records;
    records.documents = word_windows(payload.content);
    for (std::size_t i = 0; i < records.documents.size(); ++i) {
        records.ids.push_back(new_id());
        records.embeddings.push_back(embed(records.documents[i]));
        records.metadatas.push_back(
            ordered_json{{"chapter", payload.chapter}, {"chunk_index", i}, {"document_id", payload.document_id}});
    }
    return records;
}

}  // namespace

AwaitedResult index_document(const IndexPayload& payload) {
    const chroma::Client client(chroma::command_base_address());
    const std::size_t windows = word_window_count(payload.content);
    if (windows == 0) co_return ordered_json{{"chunks_indexed", 0}};
    // The windows are cut when the upsert is sent: while the call waits for the database it holds
    // only the chapter text it was given.
    const chroma::RecordsMaker records = [&payload] { return window_records(payload); };
    auto stored = co_await chroma::upsert(client, chroma::story_bible_collection, records);
    if (!stored) co_return std::unexpected(stored.error());
    co_return ordered_json{{"chunks_indexed", windows}};
}

AwaitedResult check_chroma_health() {
    const std::string base_address = chroma::command_base_address();
    const auto healthy = co_await chroma::heartbeat(base_address);
    if (!healthy) co_return std::unexpected(healthy.error());
    co_return *healthy;
}

}  // namespace penmar
