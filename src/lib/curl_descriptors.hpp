// libcurl opens its descriptors without close-on-exec: every connection, and the pair of sockets
// each multi handle makes to be woken. A program the process starts, or the program started again
// in its place after an update, would hold those connections open for as long as it runs, and a
// database or update server would never see them close. These helpers give libcurl's descriptors
// the close-on-exec flag that the program's own files and sockets are opened with.
#pragma once

#include <curl/curl.h>

namespace penmar {

// A multi handle whose wake-up sockets are close-on-exec; null when libcurl cannot make one.
CURLM* make_multi_handle();

// Makes `easy` open the sockets of its connections close-on-exec.
void open_sockets_close_on_exec(CURL* easy);

// Runs the transfer of `easy` to its end, as curl_easy_perform does, on a multi handle whose
// descriptors are close-on-exec (curl_easy_perform makes one of its own whose wake-up sockets are
// not, and keeps it open until the easy handle is cleaned up).
CURLcode perform_transfer(CURL* easy);

}  // namespace penmar
