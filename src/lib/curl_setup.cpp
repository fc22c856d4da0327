/*
 * Runs libcurl's global set-up behind a once flag; callers arriving meanwhile wait.
 */
#include "lib/curl_setup.hpp"

#include <curl/curl.h>

#include <mutex>

namespace penmar {

void set_up_curl() {
    static std::once_flag done;
    std::call_once(done, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace penmar
