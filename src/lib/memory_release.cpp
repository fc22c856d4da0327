/*
 * Wraps two glibc allocator calls; setting the threshold also stops glibc adjusting it.
 */
#include "lib/memory_release.hpp"

#include <malloc.h>

namespace penmar {

void release_large_blocks_at_once() { mallopt(M_MMAP_THRESHOLD, static_cast<int>(own_mapping_bytes)); }

void give_back_free_memory() { malloc_trim(0); }

}  // namespace penmar
