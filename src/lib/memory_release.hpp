// How the process hands memory it no longer uses back to the system. Answers of the vector database
// can be 16 MiB of text and as much again once parsed and answered; without these, glibc keeps what
// they took in its arenas after they are answered.
#pragma once

#include <cstddef>

namespace penmar {

// Blocks of this size and more get a mapping of their own, returned when they are freed.
inline constexpr std::size_t own_mapping_bytes = std::size_t{1} << 20;

// Gives every block of `own_mapping_bytes` and more a mapping of its own. glibc raises that bound
// by itself after the first large blocks are freed (up to 32 MiB), and the long texts that come
// after then stay in its arenas once freed. Called once at start, before any thread runs.
void release_large_blocks_at_once();

// Hands free memory kept in the arenas back to the system: a long answer parses into many small
// blocks, which stay resident otherwise in the arena of whichever thread made them.
void give_back_free_memory();

}  // namespace penmar
