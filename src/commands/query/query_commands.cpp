/*
 * Finds the stored passages nearest to a text: the text is embedded, the vector is sent to a
 * Chroma collection, and the reply is flattened into two arrays.
 */
#include "commands/query/query_commands.hpp"

#include "chroma/chroma_client.hpp"
#include "embedder/embedder.hpp"
#include "lib/json_text.hpp"

#include <algorithm>

namespace penmar {

AwaitedResult query_bible(const QueryPayload& payload) {
    const chroma::Client client(chroma::command_base_address());
    // Keeps the request within 1 to 20: 0 asks for 1 and 500 asks for 20.
    const std::uint64_t n_results = std::clamp<std::uint64_t>(payload.n_results, 1, 20);
    const Embedding vector = embed(payload.cursor_context);
    const auto result = co_await chroma::query_records(client, chroma::story_bible_collection, vector, n_results);
    if (!result) co_return std::unexpected(result.error());

    // The reply holds a list per query vector; both loops keep its order, so a passage and its
    // distance share an index.
    ordered_json passages = ordered_json::array();
    for (const auto& list : result->documents)
        for (const auto& passage : list) passages.push_back(passage);
    // Distances are 32-bit values and are written as such (1.5e14, 0.000001), not widened.
    ordered_json distances = ordered_json::array();
    for (const auto& list : result->distances)
        for (float distance : list) distances.push_back(float32_json(distance));
    co_return ordered_json{{"passages", std::move(passages)}, {"distances", std::move(distances)}};
}

}  // namespace penmar
