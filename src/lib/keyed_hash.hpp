// A hash for text from outside (a file, a server, the page) that its sender cannot aim. The standard
// library's string hash has a fixed seed and can be inverted, so keys built to share one value turn
// a hash table of them into a list that every lookup walks. This one is SipHash under a key drawn at
// random once per process: what collides in one process does not in another, and nobody outside
// learns which.
#pragma once

#include <cstddef>
#include <string_view>

namespace penmar {

std::size_t keyed_hash(std::string_view text);

}  // namespace penmar
