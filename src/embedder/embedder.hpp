// Turns a text into the vector the vector database stores with it.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace penmar {

inline constexpr std::size_t embedding_width = 384;

using Embedding = std::vector<float>;

// A placeholder until a real model is wired in: every text gets the same vector of zeros, so the
// database keeps and returns passages but cannot rank them by meaning.
Embedding embed(std::string_view text);

}  // namespace penmar
