// Keys built to collide under the standard library's string hash, as an outsider would build them:
// libstdc++'s hash of a string (a 64-bit murmur hash with a fixed seed) mixes each 8-byte block in
// steps that can each be undone, so for any first block there is a second that brings the hash to a
// chosen state.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace penmar::testing {

// `count` different keys of 16 printable ASCII characters (neither a quote nor a backslash, so each
// stands in JSON as it is) that all share one value of std::hash<std::string>.
std::vector<std::string> keys_colliding_under_std_hash(std::size_t count);

}  // namespace penmar::testing
