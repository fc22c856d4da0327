// The text a request is answered with when the process had no memory left for it, where nothing
// longer can be made. It fits in a string's own buffer, so making it allocates nothing.
#pragma once

namespace penmar {

inline constexpr const char* out_of_memory_text = "out of memory";

}  // namespace penmar
