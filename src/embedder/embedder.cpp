/*
 * Returns a new vector of embedding_width zeros, whatever the text.
 */
#include "embedder/embedder.hpp"

namespace penmar {

Embedding embed(std::string_view) { return Embedding(embedding_width, 0.0f); }

}  // namespace penmar
