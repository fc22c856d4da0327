// libcurl's set-up for the whole process, which also sets up the TLS library under it.
#pragma once

namespace penmar {

// Sets libcurl up once; later calls do nothing. Each program calls it at the start of main, while
// it has one thread: curl_global_init is not safe to run beside other threads, and the TLS library
// it starts keeps state of the thread that runs it (its error queue), which belongs on the thread
// that lives as long as the process rather than on whichever worker makes the first request. The
// code that makes handles calls it too, so a program whose main forgot it still works.
void set_up_curl();

}  // namespace penmar
