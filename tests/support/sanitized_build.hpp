// Whether this test program was built with a sanitizer (scripts/sanitize). The test host is then
// built with the same one, and its shadow memory, its red zones around every block and its
// quarantine of freed blocks make the host's memory figures say nothing about the program's own use.
#pragma once

namespace penmar::testing {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool sanitized_build = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool sanitized_build = true;
#else
inline constexpr bool sanitized_build = false;
#endif
#else
inline constexpr bool sanitized_build = false;
#endif

}  // namespace penmar::testing
