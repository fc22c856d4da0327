// Every test program sets libcurl up before its main runs, as the programs do at the start of
// theirs: while the process has one thread, and on the thread that lasts as long as it. Otherwise
// the first request a test makes sets it up on a worker, and the TLS library's state for that
// thread is left behind when the worker ends (LeakSanitizer reports it).
#include "lib/curl_setup.hpp"

namespace {

const bool curl_set_up = [] {
    penmar::set_up_curl();
    return true;
}();

}  // namespace
